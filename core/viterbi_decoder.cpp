#include "core/viterbi_decoder.h"

#include <cmath>

#include "core/potentials.h"

namespace mirel {

double rowNormaliser(std::span<const PathEntry> row) {
    if (row.empty()) return 1.0;
    double sum = 0.0;
    for (const PathEntry& entry : row) sum += entry.score;
    // Every positive sum rescales the row, so that long sequences whose rows
    // sum below 1 do not underflow to 0 and lose their labels.
    return sum > 0.0 ? sum : 1.0;
}

void divideRow(std::span<PathEntry> row, double divisor) {
    for (PathEntry& entry : row) entry.score /= divisor;
}

std::int32_t bestInRow(std::span<const PathEntry> row) {
    double best = -1.0;
    std::int32_t index = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (best < row[j].score) {
            best = row[j].score;
            index = static_cast<std::int32_t>(j);
        }
    }
    return index;
}

void ViterbiDecoder::decodeDataSet(const FeatureGenerator& generator) {
    prepare(generator);
    if (!testData_) return;
    for (Sequence& sequence : *testData_) decodeSequence(sequence);
}

void ViterbiDecoder::prepare(const FeatureGenerator& generator) {
    generator_ = &generator;
    testData_ = generator.testData;
    featureCount_ = generator.featureCount();
    weights_ = generator.weights.data();
    const std::int32_t labels = generator.options->labelCount;
    if (labels != labelCount_ || edgePotentials_.rows() != labels) {
        labelCount_ = labels;
        edgePotentials_ = DoubleMatrix(labels, labels);
        statePotentials_ = DoubleVector(labels);
        pathRows_.clear();
    }
    // The edge potentials depend on the weights only, which stay fixed
    // during a decode: built once here instead of once per sequence.
    computeEdgePotentials(generator, edgePotentials_, weights_);
    // The recursion reads M by column (all previous labels of one label);
    // a transposed copy makes that walk contiguous for large label sets.
    const std::size_t n = static_cast<std::size_t>(labels);
    transposedEdges_.resize(n * n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) transposedEdges_[i * n + k] = edgePotentials_.data()[k * n + i];
    }
}

void ViterbiDecoder::statePotentials(const Sequence& sequence, std::int32_t position) {
    if (source_) {
        source_(sequence[static_cast<std::size_t>(position)], statePotentials_);
    } else {
        computeStatePotentials(*generator_, sequence, position, statePotentials_, weights_);
    }
}

// Viterbi recursion over scaled scores: R_0[i] = V_0[i], and for j >= 1
//   R_j[i] = max over k of ((M[k][i] · R_{j-1}[k]) · V_j[i]) · w,
// with the backpointer the first k (smallest label) reaching the maximum;
// w = |a| for an edge-feature weight a != 0 and 1 for a = 0, so that a
// negative a still gives positive candidates. With scaling on every row is
// divided by its sum, which leaves the argmax of each row unchanged.
void ViterbiDecoder::decodeSequence(Sequence& sequence) {
    const std::int32_t length = static_cast<std::int32_t>(sequence.size());
    if (length == 0) return;
    const std::int32_t labels = labelCount_;
    const std::size_t entries = static_cast<std::size_t>(length) * static_cast<std::size_t>(labels);
    if (pathRows_.size() < entries) pathRows_.resize(entries);
    if (scaleFactors_.size() < static_cast<std::size_t>(length)) {
        scaleFactors_.resize(static_cast<std::size_t>(length), 1.0);
    }
    const Options& options = *generator_->options;
    const bool scaling = options.scaling != 0;
    const double a = options.edgeFeatureWeight;
    const double w = a == 0.0 ? 1.0 : std::fabs(a);
    const double* state = statePotentials_.data();

    statePotentials(sequence, 0);
    std::span<PathEntry> first = row(0);
    for (std::int32_t i = 0; i < labels; ++i) first[static_cast<std::size_t>(i)] = {state[i], -1};
    double scale = scaling ? rowNormaliser(first) : 1.0;
    scaleFactors_[0] = scale;
    divideRow(first, scale);

    for (std::int32_t j = 1; j < length; ++j) {
        statePotentials(sequence, j);
        const PathEntry* previous = row(j - 1).data();
        std::span<PathEntry> current = row(j);
        PathEntry* entry = current.data();
        // Previous labels in increasing order: only a strictly larger
        // candidate replaces the best so far, so ties keep the smaller label.
        for (std::int32_t i = 0; i < labels; ++i) {
            PathEntry best{0.0, -1};
            const double potential = state[i];
            const double* edgeColumn =
                transposedEdges_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(labels);
            for (std::int32_t k = 0; k < labels; ++k) {
                const double candidate = edgeColumn[k] * previous[k].score * potential * w;
                if (best.score < candidate) best = {candidate, k};
            }
            entry[i] = best;
        }
        scale = scaling ? rowNormaliser(current) : 1.0;
        scaleFactors_[static_cast<std::size_t>(j)] = scale;
        divideRow(current, scale);
    }

    std::int32_t label = bestInRow(row(length - 1));
    sequence[static_cast<std::size_t>(length - 1)].predictedLabel = label;
    for (std::int32_t i = length - 2; i >= 0; --i) {
        if (label == -1) break;
        label = row(i + 1)[static_cast<std::size_t>(label)].backpointer;
        sequence[static_cast<std::size_t>(i)].predictedLabel = label;
    }
}

}  // namespace mirel
