// Removal of the context predicates that gave no state feature, from the
// dictionary and from the training observations.
#pragma once

#include "core/feature_generator.h"

namespace mirel::trainer {

// Erases every dictionary entry without a feature and every occurrence of
// such a predicate in the training data; the remaining predicates keep
// their order and the remaining entries their ids. Features, test data and
// weights are left alone.
void pruneContextPredicates(FeatureGenerator& generator);

}  // namespace mirel::trainer
