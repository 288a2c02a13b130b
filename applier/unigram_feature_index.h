// The unigram state features of a loaded model grouped by predicate, each
// group in ascending label order. Filling a test observation's state cache
// then takes one lookup per predicate instead of one per label, which is
// what makes labelling a large test set fast.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/feature_generator.h"
#include "core/sequence.h"
#include "core/string_hash.h"

namespace mirel::applier {

class UnigramFeatureIndex {
public:
    // Groups the features that featureByKey(unigramKey(label, predicate))
    // finds; the generator's features must not change while the index lives.
    explicit UnigramFeatureIndex(const FeatureGenerator& generator);

    // Gives every observation the state cache FeatureGenerator::cacheStateFeatures
    // builds without bigram state features (predicate by predicate, labels
    // 0 to labelCount-1), prints one "." per sequence and releases the
    // predicate strings.
    void cacheStateFeatures(DataSet& data, std::int32_t labelCount) const;

private:
    std::unordered_map<std::string_view, std::vector<const Feature*>, StringHash, std::equal_to<>> byPredicate_;
};

}  // namespace mirel::applier
