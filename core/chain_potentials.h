// The exponentiated potentials of one sequence at fixed weights, with the
// decoding constraints folded in as zeros: a label not allowed at a position
// has state potential 0 there, a forbidden transition edge potential 0. A
// path through a zero has score and probability 0, so the searches and the
// probabilities that read these need no constraint logic of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/label_constraints.h"
#include "core/sequence.h"
#include "core/state_potential_table.h"

namespace mirel {

class ChainPotentials {
public:
    // Builds the edge potentials M[y'][y] from the generator's edge features
    // and weights, as the Viterbi decoder does, over the decoder's labels.
    // `constraints` (labels() equal to those) zeroes the forbidden
    // transitions and is kept for the first and last labels of each load.
    void prepare(const FeatureGenerator& generator, const TransitionConstraints* constraints = nullptr);
    // The state potentials V_j[y] of every position of `sequence` (after
    // prepare). `allowed` (of the sequence's length) zeroes the labels it
    // does not allow.
    void load(const Sequence& sequence, const AllowedLabels* allowed = nullptr);

    std::int32_t labels() const { return labels_; }
    std::int32_t length() const { return length_; }
    // V_j, `labels()` values.
    const double* state(std::int32_t position) const {
        return states_.data() + static_cast<std::size_t>(position) * static_cast<std::size_t>(labels_);
    }
    // Row y' of M: the potentials of the transitions from y'.
    const double* edgesFrom(std::int32_t previous) const {
        return edges_.data() + static_cast<std::size_t>(previous) * static_cast<std::size_t>(labels_);
    }
    double edge(std::int32_t previous, std::int32_t next) const { return edges_.at(previous, next); }

private:
    const FeatureGenerator* generator_ = nullptr;
    const TransitionConstraints* constraints_ = nullptr;
    std::int32_t labels_ = 0;
    std::int32_t length_ = 0;
    DoubleMatrix edges_;
    DoubleVector position_;
    // Only read once built: copies of a prepared object share it.
    std::shared_ptr<const StatePotentialTable> stateTable_;
    std::vector<double> states_;  // V_j[y] at [j * labels + y]; grows to the longest sequence
};

}  // namespace mirel
