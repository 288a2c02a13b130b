// Creation of the model's features from the training data and the context
// predicate dictionary.
#pragma once

#include <cstddef>

#include "core/context_dictionary.h"
#include "core/feature_generator.h"
#include "core/options.h"
#include "core/predicate_dictionary.h"

namespace mirel::trainer {

// Registers the L x L edge features (ids label * L + previous label in a
// fresh generator), then one state feature per retained combination met in
// the training data, in order of first occurrence. An occurrence is kept
// when its predicate occurs more than -r times and more than -f times with
// the gold label. With -j 1 a predicate starting with "B" gives a bigram
// state feature (keyed by the previous gold label) except at the first
// position of a sequence. A newly registered state feature is recorded in
// the dictionary (hasFeature, and featureId of the label).
void extractFeatures(FeatureGenerator& generator);

// The number of unigram state features extraction will add: one per
// (predicate, label) pair kept by the thresholds (with -j 1, a lower bound).
std::size_t unigramFeatureCount(const ContextDictionary& dictionary, const PredicateDictionary& texts,
                                const Options& options);

}  // namespace mirel::trainer
