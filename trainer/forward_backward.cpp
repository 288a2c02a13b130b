// Scaled forward-backward over one sequence of T positions, L labels.
//
//   M[y'][y] = exp(a * sum of the edge weights of (y', y))
//   V_k[y]   = exp(sum of the state weights of label y at position k)
//
// Backward: beta_{T-1} = 1 / s_{T-1} with s_{T-1} = L (scaling on) or 1;
//   beta_{j-1}[y'] = sum_y M[y'][y] * V_j[y] * beta_j[y], then multiplied by
//   1 / s_{j-1}, s_{j-1} being its sum (or 1 without scaling).
// Forward: nextAlpha_0 = V_0; nextAlpha_k[y] = sum_y' alpha_{k-1}[y'] M[y'][y]
//   * V_k[y]; alpha_k = nextAlpha_k * (1 / s_k).
//
// With S_k = s_0 ... s_k, nextAlpha_k is the true forward vector over S_{k-1},
// beta_k the true backward vector over s_k ... s_{T-1}, and Z = sum alpha_{T-1}
// the true normaliser over S_{T-1}. So every product nextAlpha_k[y] beta_k[y]
// / Z (and alpha_{k-1}[y'] M[y'][y] V_k[y] beta_k[y] / Z) is an exact
// marginal, and log P(y | x) = A - ln Z - sum_k ln s_k, with A the weighted
// sum of the features observed on the gold path.
//
// The passes read only the weights, the settings and the slot table, and
// write only the sequence's SequencePasses, so any worker may run them.
#include <cmath>

#include "trainer/sequence_logli.h"

namespace mirel::trainer {

namespace {

// The sum of values[0 ... n-1] from 0.0 in index order.
inline double sumInOrder(std::size_t n, const double* values) {
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) total += values[i];
    return total;
}

}  // namespace

// V_k: exp of the sum of the weights of the position's state features per
// label, added in cache order (the arithmetic of computeStatePotentials).
MIREL_WIDE_LOOPS void SequenceWorkspace::computePositionPotentials(SequencePasses& passes,
                                                                   std::size_t position) const {
    DoubleVector& potential = passes.statePotentials[position];
    potential.fill(0.0);
    double* sums = potential.data();
    for (std::size_t r = passes.rangeStart[position]; r < passes.rangeStart[position + 1]; ++r) {
        addSlotSums(columns_, passes.ranges[r], isRow(passes.ranges[r]), labelCount_, sums);
    }
    for (std::int32_t y = 0; y < labelCount_; ++y) sums[y] = std::exp(sums[y]);
}

// The slot ranges of the sequence's groups, read by all passes. The groups
// are gathered first and their ranges asked for, so that the scattered reads
// of the group table overlap.
void SequenceWorkspace::gatherRanges(const Sequence& sequence, SequencePasses& passes) const {
    const std::size_t length = sequence.size();
    std::vector<std::size_t>& rangeStart = passes.rangeStart;
    std::vector<std::int32_t>& rangeGroup = passes.rangeGroup;
    rangeStart.resize(length + 1);
    rangeGroup.clear();
    for (std::size_t k = 0; k < length; ++k) {
        rangeStart[k] = rangeGroup.size();
        for (const std::int32_t group : sequence[k].stateFeatures) {
            __builtin_prefetch(groups_ + group);
            rangeGroup.push_back(group);
        }
    }
    rangeStart[length] = rangeGroup.size();
    passes.ranges.resize(rangeGroup.size());
    for (std::size_t r = 0; r < rangeGroup.size(); ++r) passes.ranges[r] = groups_[rangeGroup[r]];
}

// beta_{T-1} = 1 / s_{T-1}; beta_{j-1} = M (V_j * beta_j) / s_{j-1}. The
// state potentials of positions 1 ... T-1 are kept for the forward pass.
// M (V_j beta_j) is formed with the rows of M transposed walked in order,
// which adds every entry's terms in the same order as the product over M's
// rows.
void SequenceWorkspace::backwardPass(SequencePasses& passes, std::size_t length) const {
    const std::size_t width = static_cast<std::size_t>(labelCount_);
    const std::size_t last = length - 1;
    std::vector<double>& scaleFactors = passes.scaleFactors;
    scaleFactors[last] = scaling_ ? static_cast<double>(labelCount_) : 1.0;
    passes.betas[last].fill(1.0 / scaleFactors[last]);
    const std::vector<std::size_t>& rangeStart = passes.rangeStart;
    const std::vector<StateFeatureTable::Group>& ranges = passes.ranges;
    for (std::size_t j = last; j >= 1; --j) {
        // The slots of the next position are read while this one is summed.
        for (std::size_t r = rangeStart[j - 1]; r < rangeStart[j]; ++r) {
            prefetchLines(columns_.weighted + ranges[r].first, columns_.weighted + ranges[r].end);
            prefetchLines(columns_.labels + ranges[r].first, columns_.labels + ranges[r].end);
        }
        computePositionPotentials(passes, j);
        const double* nextBeta = passes.betas[j].data();
        const double* potential = passes.statePotentials[j].data();
        double* work = passes.workVector.data();
        for (std::size_t y = 0; y < width; ++y) work[y] = nextBeta[y] * potential[y];
        double* beta = passes.betas[j - 1].data();
        productByRows(beta, backwardMatrix_, work);
        scaleFactors[j - 1] = scaling_ ? sumInOrder(width, beta) : 1.0;
        const double factor = 1.0 / scaleFactors[j - 1];
        for (std::size_t y = 0; y < width; ++y) beta[y] *= factor;
    }
}

// nextAlpha_0 = V_0; nextAlpha_k = (alpha_{k-1} M) * V_k; alpha_k =
// nextAlpha_k / s_k; Z = sum of alpha_{T-1}. Both rows are kept for the
// expected counts, which are added once Z is known.
void SequenceWorkspace::forwardPass(SequencePasses& passes, std::size_t length) const {
    const std::size_t width = static_cast<std::size_t>(labelCount_);
    const double* previousAlpha = nullptr;
    for (std::size_t k = 0; k < length; ++k) {
        double* forward = passes.forwards.data() + k * width;
        const double* potential = passes.statePotentials[k].data();
        if (k == 0) {
            computePositionPotentials(passes, 0);
            std::copy(potential, potential + width, forward);
        } else {
            productByRows(forward, forwardMatrix_, previousAlpha);
            for (std::size_t y = 0; y < width; ++y) forward[y] *= potential[y];
        }
        double* scaled = passes.alphas.data() + k * alphaStride_;
        const double factor = 1.0 / passes.scaleFactors[k];
        for (std::size_t y = 0; y < width; ++y) scaled[y] = forward[y] * factor;
        previousAlpha = scaled;
    }
    passes.normaliser = sumInOrder(width, previousAlpha);
}

void SequenceWorkspace::runPasses(const Sequence& sequence, SequencePasses& passes) const {
    if (sequence.empty()) return;
    const std::size_t length = sequence.size();
    passes.reserve(length);
    gatherRanges(sequence, passes);
    backwardPass(passes, length);
    forwardPass(passes, length);

    // The unnormalised expected counts of the edge block, positions in
    // order: alpha_{k-1}[y'] M[y'][y] V_k[y] beta_k[y] a. They depend on no
    // other sum, so they need not wait for the state terms.
    if (!hasEdges_) return;
    for (std::size_t k = 1; k < length; ++k) {
        addEdgeBlock(passes.edgeExpected, backwardMatrix_, edgeWeight_, passes.betas[k].data(),
                     passes.statePotentials[k].data(), passes.alphas.data() + (k - 1) * alphaStride_);
    }
}

}  // namespace mirel::trainer
