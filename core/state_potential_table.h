// The label and weighted value (value * weight) of every slot of the
// generator's state-feature groups, in two flat arrays indexed by slot, so
// that the potentials of an observation read contiguous runs instead of
// following a pointer to each feature record.
#pragma once

#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"

namespace mirel {

class StatePotentialTable {
public:
    // Records every slot of the generator's groups at `weights`; the groups
    // must stay as they are while the table is used.
    void build(const FeatureGenerator& generator, const double* weights);
    // V of an observation: exp of the sum of value * weight of its state
    // features per label, added in cache order (the bits of
    // computeStatePotentials).
    void statePotentials(const Observation& observation, DoubleVector& vector) const;

private:
    const StateFeatureTable::Group* groups_ = nullptr;
    std::vector<std::int32_t> labels_;
    std::vector<double> weighted_;
};

}  // namespace mirel
