// Best label path of every sequence of a data set under the current weights
// (max-product Viterbi over the exponentiated potentials, rows optionally
// rescaled against underflow); writes each observation's predictedLabel.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"
#include "core/state_potential_table.h"

namespace mirel {

// Divisor of a row of best scores when scaling is on: their sum when that
// is positive, else 1.
inline double scaleDivisor(double scoreSum) { return scoreSum > 0.0 ? scoreSum : 1.0; }
// The same for a row of scores, summed in label order (1 for an empty row).
double rowNormaliser(std::span<const double> row);
// The factor w every step of a path score carries: |a| for an edge-feature
// weight a != 0, 1 for a = 0, so that a negative a still gives positive
// scores.
inline double stepFactor(double edgeFeatureWeight) {
    return edgeFeatureWeight == 0.0 ? 1.0 : std::fabs(edgeFeatureWeight);
}
void divideRow(std::span<double> row, double divisor);
// Index of the first entry with the largest score (0 for an empty row or
// one without a score above -1).
std::int32_t bestInRow(std::span<const double> row);

class ViterbiDecoder {
public:
    // prepare, then decodeSequence for every sequence of the generator's test data.
    void decodeDataSet(const FeatureGenerator& generator);
    // Takes the test data, label count and current weights from the
    // generator and builds the edge potentials from those weights.
    void prepare(const FeatureGenerator& generator);
    // Writes the predictedLabel of every observation on the best path
    // (after prepare).
    void decodeSequence(Sequence& sequence);

    // Writes V of an observation under the weights of the decode into
    // `potentials[0, labels)`.
    using StatePotentialSource = std::function<void(const Observation&, double* potentials)>;
    // From now on the state potentials come from `source`, which must give
    // the bits of computeStatePotentials at the decode's weights (a table of
    // the weighted features kept by the caller, for instance); an empty
    // function goes back to the feature records.
    void takeStatePotentialsFrom(StatePotentialSource source) { source_ = std::move(source); }

private:
    // Row j of the search: the best (scaled) path score ending in each label
    // at position j, padded to stride_.
    double* scores(std::int32_t position) {
        return scores_.data() + static_cast<std::size_t>(position) * stride_;
    }
    // The previous label on each of those paths; -1 when none scored above 0.
    std::int32_t* backpointers(std::int32_t position) {
        return backpointers_.data() + static_cast<std::size_t>(position) * static_cast<std::size_t>(labelCount_);
    }

    // V_j of the current sequence, padded to stride_ like the rows of scores.
    double* states(std::int32_t position) {
        return states_.data() + static_cast<std::size_t>(position) * stride_;
    }

    StatePotentialSource source_;
    // The state potentials when no source is given, at the decode's weights;
    // shared with the decoder's copies, which only read it, so that a copy
    // costs the rows only. prepare builds a new one unless this decoder is
    // its only owner.
    std::shared_ptr<StatePotentialTable> stateTable_;
    const FeatureGenerator* generator_ = nullptr;
    DataSet* testData_ = nullptr;
    std::int32_t labelCount_ = 0;
    const double* weights_ = nullptr;
    DoubleMatrix edgePotentials_;
    // M[k][i] at paddedEdges_[k * stride_ + i], rows padded with zeros to a
    // multiple of four labels.
    std::size_t stride_ = 0;
    std::vector<double> paddedEdges_;
    // Rows of the search and the state potentials they take, position after
    // position; they grow to the longest sequence decoded and never shrink.
    std::vector<double> states_;
    std::vector<double> scores_;
    std::vector<std::int32_t> backpointers_;
};

}  // namespace mirel
