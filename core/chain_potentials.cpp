/*
 * Turns a generator's weights into the potentials of one sequence at a time. The prepare step does
 * the work that depends on the weights alone, and load then fills one row per position from the
 * shared state table. Changed weights therefore need another prepare before the next load.
 */
#include "core/chain_potentials.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/potentials.h"

namespace mirel {

void ChainPotentials::prepare(const FeatureGenerator& generator, const TransitionConstraints* constraints) {
    generator_ = &generator;
    constraints_ = constraints;
    labels_ = generator.options->labelCount;
    if (constraints && constraints->labels() != labels_) {
        throw std::logic_error("ChainPotentials: constraints made for another label count");
    }
    if (edges_.rows() != labels_) {
        edges_ = DoubleMatrix(labels_, labels_);
        position_ = DoubleVector(labels_);
    }
    computeEdgePotentials(generator, edges_, generator.weights.data());
    // A new table is built and swapped in rather than refilling the old one, so copies that still
    // share the old one keep their values.
    auto table = std::make_shared<StatePotentialTable>();
    table->build(generator, generator.weights.data());
    stateTable_ = std::move(table);
    if (!constraints) return;
    for (std::int32_t previous = 0; previous < labels_; ++previous) {
        for (std::int32_t next = 0; next < labels_; ++next) {
            // Zeroing comes after the edges are computed, since computing them fills the matrix
            // afresh.
            if (!constraints->allowed(previous, next)) edges_.at(previous, next) = 0.0;
        }
    }
}

void ChainPotentials::load(const Sequence& sequence, const AllowedLabels* allowed) {
    length_ = static_cast<std::int32_t>(sequence.size());
    const std::size_t width = static_cast<std::size_t>(labels_);
    states_.resize(static_cast<std::size_t>(length_) * width);
    for (std::int32_t j = 0; j < length_; ++j) {
        stateTable_->statePotentials(sequence[static_cast<std::size_t>(j)], position_);
        // Rows lie end to end: with 3 labels, position 2 starts at index 6.
        double* row = states_.data() + static_cast<std::size_t>(j) * width;
        std::copy_n(position_.data(), width, row);
        for (std::int32_t y = 0; y < labels_; ++y) {
            // In a sequence of length 1 the only position is both first and last, so a label must
            // pass the start and the end rule.
            const bool forbidden = (allowed && !allowed->allowed(j, y)) ||
                                   (constraints_ && j == 0 && !constraints_->allowedStart(y)) ||
                                   (constraints_ && j == length_ - 1 && !constraints_->allowedEnd(y));
            if (forbidden) row[y] = 0.0;
        }
    }
}

}  // namespace mirel
