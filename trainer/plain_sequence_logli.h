// The forward-backward recursion in its plainest form: sums in dense arrays
// of F entries, the potentials rebuilt from the feature records, every
// expected count folded after the whole sequence. It takes any feature
// layout, and is what the fast path must agree with to the bit.
#pragma once

#include <vector>

#include "core/feature_generator.h"
#include "core/sequence.h"

namespace mirel::trainer {

// log P(y | x) of a non-empty `sequence` at `weights`; adds its gradient
// contribution to `gradient` (F entries).
double plainSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence, const double* weights,
                          std::vector<double>& gradient);

}  // namespace mirel::trainer
