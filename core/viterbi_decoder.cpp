#include "core/viterbi_decoder.h"

#include <algorithm>
#include <cmath>

#include "core/potentials.h"
#include "core/wide_loops.h"

namespace mirel {

double rowNormaliser(std::span<const double> row) {
    double sum = 0.0;
    for (const double score : row) sum += score;
    // Every positive sum rescales the row, so that long sequences whose rows
    // sum below 1 do not underflow to 0 and lose their labels.
    return scaleDivisor(sum);
}

namespace {

MIREL_WIDE_LOOPS void divideScores(double* __restrict row, std::size_t count, double divisor) {
    for (std::size_t i = 0; i < count; ++i) row[i] /= divisor;
}

}  // namespace

void divideRow(std::span<double> row, double divisor) { divideScores(row.data(), row.size(), divisor); }

std::int32_t bestInRow(std::span<const double> row) {
    double best = -1.0;
    std::int32_t index = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (best < row[j]) {
            best = row[j];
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
    weights_ = generator.weights.data();
    const std::int32_t labels = generator.options->labelCount;
    // The recursion walks the rows of M, four labels at a time: each row is
    // padded with zeros to a multiple of four.
    const std::size_t n = static_cast<std::size_t>(labels);
    if (labels != labelCount_ || edgePotentials_.rows() != labels) {
        labelCount_ = labels;
        edgePotentials_ = DoubleMatrix(labels, labels);
        stride_ = (n + 3) / 4 * 4;
        states_.clear();
        scores_.clear();
        backpointers_.clear();
    }
    // The edge potentials depend on the weights only, which stay fixed
    // during a decode: built once here instead of once per sequence.
    computeEdgePotentials(generator, edgePotentials_, weights_);
    // A decoder given a source of state potentials never reads the table.
    if (!source_) {
        if (!stateTable_ || stateTable_.use_count() > 1) stateTable_ = std::make_shared<StatePotentialTable>();
        stateTable_->build(generator, weights_);
    }
    paddedEdges_.assign(n * stride_, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        std::copy_n(edgePotentials_.data() + k * n, n, paddedEdges_.data() + k * stride_);
    }
}

namespace {

using lanes::Lanes;
using lanes::load;
using lanes::Mask;
using lanes::store;

// Labels [first, first + 4·G) of a row: best[i] is the best of the
// candidates ((M[k][i] * previous[k]) * potential[i]) * w over k in
// increasing order, a candidate replacing the best so far only when
// strictly larger (so ties keep the smaller k, and none at or below 0.0 is
// taken), and from[i] its k (-1 for none). G groups of four labels side by
// side, each label with its own comparisons in its own order; the groups'
// chains of comparisons are independent, so they overlap. Without
// `Weighted` w is 1, and multiplying by it would change no bit.
template <int G, bool Weighted>
[[gnu::always_inline]] inline void bestOfLabels(std::int32_t n, std::size_t stride, const double* __restrict edges,
                                                const double* __restrict previous,
                                                const double* __restrict potential, const Lanes& weight,
                                                std::int32_t first, double* __restrict best,
                                                std::int32_t* __restrict from) {
    Lanes top[G];
    Mask origin[G];
    Lanes state[G];
    for (int g = 0; g < G; ++g) {
        top[g] = Lanes{0.0, 0.0, 0.0, 0.0};
        origin[g] = Mask{-1, -1, -1, -1};
        load(state[g], potential + first + 4 * g);
    }
    const double* column = edges + first;
    for (std::int32_t k = 0; k < n; ++k, column += stride) {
        const Lanes score = {previous[k], previous[k], previous[k], previous[k]};
        const Mask label = {k, k, k, k};
        for (int g = 0; g < G; ++g) {
            Lanes transition;
            load(transition, column + 4 * g);
            Lanes candidate = (transition * score) * state[g];
            if constexpr (Weighted) candidate = candidate * weight;
            const Mask better = top[g] < candidate;
            top[g] = better ? candidate : top[g];
            origin[g] = better ? label : origin[g];
        }
    }
    for (int g = 0; g < G; ++g) {
        store(best + first + 4 * g, top[g]);
        for (std::int32_t lane = 0; lane < 4 && first + 4 * g + lane < n; ++lane) {
            from[first + 4 * g + lane] = static_cast<std::int32_t>(origin[g][lane]);
        }
    }
}

// Every label of a row, four groups of four labels at a time and then the
// rest: `best` is padded to `stride` (a multiple of four),
// `edges` holds the rows of M padded alike, `potential` is padded too.
template <bool Weighted>
[[gnu::always_inline]] inline void bestOfRow(std::int32_t n, std::size_t stride, const double* edges,
                                             const double* previous, const double* potential, double w,
                                             double* best, std::int32_t* from) {
    constexpr int kGroups = 4;
    const Lanes weight = {w, w, w, w};
    const std::int32_t padded = static_cast<std::int32_t>(stride);
    std::int32_t first = 0;
    for (; first + 4 * kGroups <= padded; first += 4 * kGroups) {
        bestOfLabels<kGroups, Weighted>(n, stride, edges, previous, potential, weight, first, best, from);
    }
    switch ((padded - first) / 4) {
        case 3:
            bestOfLabels<3, Weighted>(n, stride, edges, previous, potential, weight, first, best, from);
            break;
        case 2:
            bestOfLabels<2, Weighted>(n, stride, edges, previous, potential, weight, first, best, from);
            break;
        case 1:
            bestOfLabels<1, Weighted>(n, stride, edges, previous, potential, weight, first, best, from);
            break;
        default:
            break;
    }
}

MIREL_WIDE_LOOPS void bestPredecessors(std::int32_t n, std::size_t stride, const double* edges,
                                       const double* previous, const double* potential, double w, double* best,
                                       std::int32_t* from) {
    if (w == 1.0) {
        bestOfRow<false>(n, stride, edges, previous, potential, w, best, from);
    } else {
        bestOfRow<true>(n, stride, edges, previous, potential, w, best, from);
    }
}

}  // namespace

// Viterbi recursion over scaled scores: R_0[i] = V_0[i], and for j >= 1
//   R_j[i] = max over k of ((M[k][i] · R_{j-1}[k]) · V_j[i]) · w,
// with the backpointer the first k (smallest label) reaching the maximum and
// w = stepFactor(a) for the edge-feature weight a. With scaling on every row is
// divided by its sum, which leaves the argmax of each row unchanged.
void ViterbiDecoder::decodeSequence(Sequence& sequence) {
    const std::int32_t length = static_cast<std::int32_t>(sequence.size());
    if (length == 0) return;
    const std::int32_t labels = labelCount_;
    const std::size_t n = static_cast<std::size_t>(labels);
    const std::size_t rows = static_cast<std::size_t>(length);
    // The padding of a row of states stays 0.0.
    if (states_.size() < rows * stride_) states_.resize(rows * stride_, 0.0);
    if (scores_.size() < rows * stride_) scores_.resize(rows * stride_);
    if (backpointers_.size() < rows * n) backpointers_.resize(rows * n);
    const Options& options = *generator_->options;
    const bool scaling = options.scaling != 0;
    const double w = stepFactor(options.edgeFeatureWeight);

    // Dividing by 1 changes no bit, so a row is divided only by another divisor.
    const auto scale = [&](double* row) {
        if (!scaling) return;
        const double divisor = rowNormaliser({row, n});
        if (divisor != 1.0) divideRow({row, n}, divisor);
    };

    if (source_) {
        for (std::int32_t j = 0; j < length; ++j) source_(sequence[static_cast<std::size_t>(j)], states(j));
    } else {
        stateTable_->sequencePotentials(sequence, states(0), stride_);
    }
    double* first = scores(0);
    std::copy_n(states(0), n, first);
    std::fill_n(backpointers(0), n, -1);
    scale(first);

    for (std::int32_t j = 1; j < length; ++j) {
        double* current = scores(j);
        bestPredecessors(labels, stride_, paddedEdges_.data(), scores(j - 1), states(j), w, current,
                         backpointers(j));
        scale(current);
    }

    std::int32_t label = bestInRow({scores(length - 1), n});
    sequence[static_cast<std::size_t>(length - 1)].predictedLabel = label;
    for (std::int32_t i = length - 2; i >= 0; --i) {
        if (label == -1) break;
        label = backpointers(i + 1)[label];
        sequence[static_cast<std::size_t>(i)].predictedLabel = label;
    }
}

}  // namespace mirel
