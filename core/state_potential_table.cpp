#include "core/state_potential_table.h"

#include <cmath>

namespace mirel {

void StatePotentialTable::build(const FeatureGenerator& generator, const double* weights) {
    const StateFeatureTable& table = generator.stateFeatureTable();
    groups_ = table.groupData();
    const auto slots = table.slots();
    labels_.resize(slots.size());
    weighted_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        labels_[i] = slots[i]->label;
        weighted_[i] = static_cast<double>(slots[i]->value) * weights[slots[i]->id];
    }
}

void StatePotentialTable::statePotentials(const Observation& observation, DoubleVector& vector) const {
    vector.fill(0.0);
    double* __restrict sums = vector.data();
    const std::int32_t* labels = labels_.data();
    const double* weighted = weighted_.data();
    for (const std::int32_t group : observation.stateFeatures) {
        const StateFeatureTable::Group& range = groups_[group];
        for (std::uint32_t slot = range.first; slot < range.end; ++slot) sums[labels[slot]] += weighted[slot];
    }
    for (std::int32_t i = 0; i < vector.size(); ++i) sums[i] = std::exp(sums[i]);
}

}  // namespace mirel
