#include "core/viterbi_decoder.h"

#include <cmath>

#include "core/potentials.h"
#include "core/wide_loops.h"

namespace mirel {

double rowNormaliser(std::span<const PathEntry> row) {
    double sum = 0.0;
    for (const PathEntry& entry : row) sum += entry.score;
    // Every positive sum rescales the row, so that long sequences whose rows
    // sum below 1 do not underflow to 0 and lose their labels.
    return scaleDivisor(sum);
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
    stateTable_.build(generator, weights_);
    // The recursion walks the rows of M, four labels at a time: each row is
    // padded with zeros to a multiple of four.
    const std::size_t n = static_cast<std::size_t>(labels);
    stride_ = (n + 3) / 4 * 4;
    paddedEdges_.assign(n * stride_, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) paddedEdges_[k * stride_ + i] = edgePotentials_.data()[k * n + i];
    }
    paddedState_.assign(stride_, 0.0);
    previousScores_.assign(n, 0.0);
}

namespace {

using lanes::Lanes;
using lanes::load;
using lanes::Mask;

// entry[i] for every label i < n: the best of the candidates
// ((M[k][i] * previous[k]) * potential[i]) * w over k in increasing order,
// a candidate replacing the best so far only when strictly larger (so ties
// keep the smaller k, and none at or below 0.0 is taken); four labels side
// by side, each with its own comparisons in its own order. `edges` holds
// the rows of M padded to `stride`, `potential` is padded too.
MIREL_WIDE_LOOPS void bestPredecessors(std::int32_t n, std::size_t stride, const double* __restrict edges,
                                       const double* __restrict previous, const double* __restrict potential,
                                       double w, PathEntry* __restrict entry) {
    const Lanes weight = {w, w, w, w};
    for (std::int32_t first = 0; first < n; first += 4) {
        Lanes best = {0.0, 0.0, 0.0, 0.0};
        Mask from = {-1, -1, -1, -1};
        Lanes state;
        load(state, potential + first);
        const double* column = edges + first;
        for (std::int32_t k = 0; k < n; ++k, column += stride) {
            Lanes transition;
            load(transition, column);
            const Lanes score = {previous[k], previous[k], previous[k], previous[k]};
            const Lanes candidate = ((transition * score) * state) * weight;
            const Mask better = best < candidate;
            best = better ? candidate : best;
            from = better ? Mask{k, k, k, k} : from;
        }
        for (std::int32_t lane = 0; lane < 4 && first + lane < n; ++lane) {
            entry[first + lane] = {best[lane], static_cast<std::int32_t>(from[lane])};
        }
    }
}

}  // namespace

void ViterbiDecoder::statePotentials(const Sequence& sequence, std::int32_t position) {
    if (source_) {
        source_(sequence[static_cast<std::size_t>(position)], statePotentials_);
    } else {
        stateTable_.statePotentials(sequence[static_cast<std::size_t>(position)], statePotentials_);
    }
}

// Viterbi recursion over scaled scores: R_0[i] = V_0[i], and for j >= 1
//   R_j[i] = max over k of ((M[k][i] · R_{j-1}[k]) · V_j[i]) · w,
// with the backpointer the first k (smallest label) reaching the maximum and
// w = stepFactor(a) for the edge-feature weight a. With scaling on every row is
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
    const double w = stepFactor(options.edgeFeatureWeight);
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
        for (std::int32_t k = 0; k < labels; ++k) {
            previousScores_[static_cast<std::size_t>(k)] = previous[k].score;
            paddedState_[static_cast<std::size_t>(k)] = state[k];
        }
        bestPredecessors(labels, stride_, paddedEdges_.data(), previousScores_.data(), paddedState_.data(), w,
                         current.data());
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
