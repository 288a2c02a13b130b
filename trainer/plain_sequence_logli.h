// The forward-backward recursion in its plainest form: sums in dense arrays
// of F entries, the potentials rebuilt from the feature records, every
// expected count folded after the whole sequence. It takes any feature
// layout, and is what the fast path must agree with to the bit.
#pragma once

#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"

namespace mirel::trainer {

// The plain path's working set, kept from one sequence to the next: the
// transition potentials of the current weights and arrays that only grow.
class PlainSequenceLogli {
public:
    // Builds the transition potentials at `weights`, which the following
    // `add` calls read; call again whenever the weights change.
    void begin(const FeatureGenerator& generator, const double* weights);
    // log P(y | x) of a non-empty `sequence`; adds its gradient contribution
    // to `gradient` (F entries).
    double add(const Sequence& sequence, std::vector<double>& gradient);

private:
    void backwardVectors(const Sequence& sequence);

    const FeatureGenerator* generator_ = nullptr;
    const double* weights_ = nullptr;
    DoubleMatrix M_;
    std::vector<DoubleVector> potentials_;  // V_k by position
    std::vector<DoubleVector> betas_;
    std::vector<double> s_;
    std::vector<double> expected_;  // all +0.0 between sequences
    DoubleVector alpha_, nextAlpha_, work_;
};

// log P(y | x) of a non-empty `sequence` at `weights`; adds its gradient
// contribution to `gradient` (F entries).
double plainSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence, const double* weights,
                          std::vector<double>& gradient);

}  // namespace mirel::trainer
