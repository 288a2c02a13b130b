/*
 * Runs both passes over buffers that are reused from one sequence to the next. forward sets the
 * sizes and scales that the other methods read, so it comes first and must have returned true.
 * backward needs the same chain and combines both passes into the marginals, while pathProbability
 * and logPartition need only the scales.
 */
#include "core/forward_backward.h"

#include <cmath>

namespace mirel {

bool ForwardBackward::forward(const ChainPotentials& chain) {
    labels_ = chain.labels();
    length_ = chain.length();
    const std::size_t width = static_cast<std::size_t>(labels_);
    const std::size_t cells = static_cast<std::size_t>(length_) * width;
    if (alpha_.size() < cells) alpha_.resize(cells);
    if (scale_.size() < static_cast<std::size_t>(length_)) scale_.resize(static_cast<std::size_t>(length_));
    for (std::int32_t j = 0; j < length_; ++j) {
        double* alpha = alpha_.data() + static_cast<std::size_t>(j) * width;
        const double* state = chain.state(j);
        if (j == 0) {
            for (std::size_t i = 0; i < width; ++i) alpha[i] = state[i];
        } else {
            // Row by row of M, so the inner loop runs over contiguous labels.
            const double* previous = alpha - width;
            for (std::size_t i = 0; i < width; ++i) alpha[i] = 0.0;
            for (std::int32_t k = 0; k < labels_; ++k) {
                const double from = previous[k];
                if (from == 0.0) continue;
                const double* edges = chain.edgesFrom(k);
                for (std::size_t i = 0; i < width; ++i) alpha[i] += from * edges[i];
            }
            for (std::size_t i = 0; i < width; ++i) alpha[i] *= state[i];
        }
        double sum = 0.0;
        for (std::size_t i = 0; i < width; ++i) sum += alpha[i];
        // Written as a negation so that a NaN sum fails too; infinity fails the second test. The
        // scales stored below are therefore positive and finite, as the later divisions and
        // logarithms need.
        if (!(sum > 0.0) || !std::isfinite(sum)) return false;
        // With V_0 = {1, 3}, c_0 = 4 and alpha_0 = {0.25, 0.75}; M rows {1, 1} and {0, 1} with V_1
        // = {2, 1} then give {0.5, 1}, so c_1 = 1.5 and Z = 6.
        scale_[static_cast<std::size_t>(j)] = sum;
        const double inverse = 1.0 / sum;
        for (std::size_t i = 0; i < width; ++i) alpha[i] *= inverse;
    }
    // An empty sequence counts as failure, since backward would index position -1.
    return length_ > 0;
}

void ForwardBackward::backward(const ChainPotentials& chain) {
    const std::size_t width = static_cast<std::size_t>(labels_);
    const std::size_t cells = static_cast<std::size_t>(length_) * width;
    if (beta_.size() < cells) beta_.resize(cells);
    if (marginals_.size() < cells) marginals_.resize(cells);
    weighted_.resize(width);
    double* last = beta_.data() + static_cast<std::size_t>(length_ - 1) * width;
    for (std::size_t k = 0; k < width; ++k) last[k] = 1.0;
    for (std::int32_t j = length_ - 2; j >= 0; --j) {
        const double* next = beta_.data() + static_cast<std::size_t>(j + 1) * width;
        const double* state = chain.state(j + 1);
        const double inverse = 1.0 / scale_[static_cast<std::size_t>(j + 1)];
        // None of this depends on k, so it is computed once per position rather than for each pair
        // of labels.
        for (std::size_t i = 0; i < width; ++i) weighted_[i] = state[i] * next[i] * inverse;
        double* beta = beta_.data() + static_cast<std::size_t>(j) * width;
        for (std::int32_t k = 0; k < labels_; ++k) {
            const double* edges = chain.edgesFrom(k);
            double sum = 0.0;
            for (std::size_t i = 0; i < width; ++i) sum += edges[i] * weighted_[i];
            beta[k] = sum;
        }
    }
    for (std::size_t cell = 0; cell < cells; ++cell) marginals_[cell] = alpha_[cell] * beta_[cell];
}

double ForwardBackward::pathProbability(const ChainPotentials& chain, std::span<const std::int32_t> path) const {
    double probability = 1.0;
    for (std::int32_t j = 0; j < length_; ++j) {
        const std::int32_t label = path[static_cast<std::size_t>(j)];
        // Checked before it serves as an index; the label at j - 1 passed the same test one turn
        // earlier. `path` must hold at least length_ labels.
        if (label < 0 || label >= labels_) return 0.0;
        double step = chain.state(j)[label];
        if (j > 0) step *= chain.edge(path[static_cast<std::size_t>(j - 1)], label);
        probability *= step / scale_[static_cast<std::size_t>(j)];
    }
    return probability;
}

double ForwardBackward::logPartition() const {
    double sum = 0.0;
    // Adding logarithms avoids forming Z itself, which could overflow on a long sequence.
    for (std::int32_t j = 0; j < length_; ++j) sum += std::log(scale_[static_cast<std::size_t>(j)]);
    return sum;
}

}  // namespace mirel
