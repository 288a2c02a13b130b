// Log-likelihood log P(y | x) of one labelled sequence under the linear-chain
// CRF and its gradient (observed minus expected feature values), by the
// scaled forward-backward recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"
#include "trainer/feature_table.h"

namespace mirel::trainer {

// The private working set of one worker. Sized once for L labels and F
// features; the per-position lists grow to the longest sequence seen and
// never shrink.
class SequenceWorkspace {
public:
    SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount);

    // Takes the generator's edge cache, the options and `weights` for the
    // following `addSequence` calls and builds the transition potentials.
    // Call again whenever the weights change. `table`, when given, holds the
    // generator's features at these weights and must outlive the calls.
    void beginEvaluation(const FeatureGenerator& generator, const double* weights,
                         const FeatureTable* table = nullptr);

    // Returns log P(y | x) of `sequence` and adds its gradient contribution
    // to the gradient. An empty sequence contributes nothing.
    double addSequence(const Sequence& sequence);

    // The gradient summed over the sequences added since the last clear.
    double gradientAt(std::int32_t id) const { return sums_[static_cast<std::size_t>(id)].gradient; }
    std::vector<double> gradient() const;
    // out[l] += gradient entry l, for l = 0 ... F-1 in order.
    void addGradientTo(double* out) const;
    void clearGradient();

    DoubleMatrix edgePotentials;                  // M[y'][y]
    std::vector<DoubleVector> statePotentials;    // V of every position
    DoubleVector alpha;                           // scaled forward vector, previous position
    DoubleVector nextAlpha;                       // forward vector, current position, unscaled
    DoubleVector workVector;                      // operand of the backward product
    std::vector<DoubleVector> betas;              // scaled backward vector of every position
    std::vector<double> scaleFactors;             // s_k of every position

private:
    // The gradient entry of a feature and its unnormalised expected value in
    // the current sequence (zero between sequences), side by side because
    // the passes touch both.
    struct FeatureSums {
        double gradient;
        double expected;
    };
    struct EdgeTerm {
        std::int32_t id;
        std::int32_t label;
        std::int32_t prevLabel;
        double value;
    };
    struct StateTerm {
        std::int32_t id;
        std::int32_t label;
        double value;
        double weighted;  // value * weights[id], as the potential added it
    };

    void reserveLength(std::size_t length);
    void computePositionPotentials(const Observation& observation, std::size_t position);
    void addEdgeTerms(std::size_t position, std::int32_t label, std::int32_t prevLabel,
                      double& observedScore);
    void foldExpectedCounts(double normaliser, bool edgesWritten);

    std::int32_t labelCount_;
    std::vector<FeatureSums> sums_;
    const FeatureGenerator* generator_ = nullptr;
    const double* weights_ = nullptr;
    const FeatureTable* table_ = nullptr;
    bool scaling_ = true;
    double edgeWeight_ = 1.0;
    std::vector<EdgeTerm> edges_;
    // True when the edges are the L*L pairs in label-major order with
    // consecutive ids, so that the forward pass can walk them as a block.
    bool edgeBlock_ = false;
    std::vector<double> edgePotentialsByLabel_;   // M transposed: [y][y']
    std::vector<double> edgeValues_;              // value of edge y*L + y'
    // The state features of every position of the current sequence, in
    // cache order; position k owns stateTerms_[termStart_[k] .. termStart_[k+1]).
    std::vector<StateTerm> stateTerms_;
    std::vector<std::size_t> termStart_;
};

// log P(y | x) of `sequence` at `weights`, its gradient added to the
// workspace's gradient; builds the transition potentials first.
double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace);

}  // namespace mirel::trainer
