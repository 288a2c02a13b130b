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

namespace mirel::trainer {

// The private working set of one worker. Sized once for L labels and F
// features; the per-position lists grow to the longest sequence seen and
// never shrink.
class SequenceWorkspace {
public:
    SequenceWorkspace(std::int32_t labelCount, std::int32_t featureCount);

    // Takes the generator's edge cache, the options and `weights` for the
    // following `addSequence` calls and builds the transition potentials.
    // Call again whenever the weights change.
    void beginEvaluation(const FeatureGenerator& generator, const double* weights);

    // Returns log P(y | x) of `sequence` and adds its gradient contribution
    // into `gradient`. An empty sequence contributes nothing.
    double addSequence(const Sequence& sequence);

    std::int32_t labelCount() const { return labelCount_; }

    DoubleMatrix edgePotentials;                  // M[y'][y]
    std::vector<DoubleVector> statePotentials;    // V of every position
    DoubleVector alpha;                           // scaled forward vector, previous position
    DoubleVector nextAlpha;                       // forward vector, current position, unscaled
    DoubleVector workVector;                      // operand of the backward product
    std::vector<DoubleVector> betas;              // scaled backward vector of every position
    std::vector<double> scaleFactors;             // s_k of every position
    std::vector<double> expectedCounts;           // F; zero outside addSequence
    std::vector<double> gradient;                 // F; summed over the sequences added

private:
    // One edge feature, as the forward pass reads it.
    struct EdgeTerm {
        std::int32_t id;
        std::int32_t label;
        std::int32_t prevLabel;
        double value;
    };

    void reserveLength(std::size_t length);
    void touch(std::int32_t id);
    void addEdgeTerms(std::int32_t position, std::int32_t label, std::int32_t prevLabel,
                      double& observedScore);
    void foldExpectedCounts(double normaliser);

    std::int32_t labelCount_;
    const double* weights_ = nullptr;
    bool scaling_ = true;
    double edgeWeight_ = 1.0;
    std::vector<EdgeTerm> edges_;
    // True when the edges are the L*L pairs in label-major order with
    // consecutive ids, so that the forward pass can walk them as a block.
    bool edgeBlock_ = false;
    std::vector<double> edgePotentialsByLabel_;   // M transposed: [y][y']
    std::vector<double> edgeValues_;              // value of edge y*L + y'
    // Ids whose expectedCounts entry the current sequence has written.
    std::vector<std::int32_t> touchedIds_;
    std::vector<unsigned char> touched_;
};

// log P(y | x) of `sequence` at `weights`, its gradient added into
// `workspace.gradient`; builds the transition potentials first.
double computeSequenceLogli(const FeatureGenerator& generator, const Sequence& sequence,
                            const double* weights, SequenceWorkspace& workspace);

}  // namespace mirel::trainer
