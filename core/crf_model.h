// The top object of a run in both programs: the context predicate
// dictionary (trainer only), the feature generator and the decoder.
#pragma once

#include <memory>

#include "core/context_dictionary.h"
#include "core/feature_generator.h"
#include "core/options.h"
#include "core/viterbi_decoder.h"

namespace mirel {

class CrfModel {
public:
    CrfModel() : decoder(std::make_unique<ViterbiDecoder>()) {}

    FeatureGenerator& featureGenerator() { return generator; }
    // Decodes the generator's test data, building the weight vector from the
    // feature records and the decoder first when they are missing.
    void decodeTestData();
    // The decoder prepared for the generator's weights and state feature
    // groups, built first (with the weight vector) when missing.
    ViterbiDecoder& preparedDecoder();

    Options* options = nullptr;
    ContextDictionary contexts;
    FeatureGenerator generator;
    std::unique_ptr<ViterbiDecoder> decoder;
};

}  // namespace mirel
