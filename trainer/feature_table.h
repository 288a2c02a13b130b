// What the forward-backward pass reads of every feature (label, value and
// value * weight at the current weights) in one 16-byte record per feature,
// indexed by id. Built once per weight vector and shared read-only by all
// workers, it spares the hot loop a feature record and a weight lookup for
// every cached state feature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/feature_generator.h"

namespace mirel::trainer {

struct FeatureRecord {
    double weighted;  // value * weights[id]
    std::int32_t label;
    float value;
};

class FeatureTable {
public:
    // Records every feature of `generator` at `weights`. The table stays
    // empty unless every feature's id is its index in the feature list.
    void build(const FeatureGenerator& generator, const double* weights);

    // The id of `feature` when the table records it, else -1.
    std::int32_t find(const Feature* feature) const {
        const std::uintptr_t offset =
            reinterpret_cast<std::uintptr_t>(feature) - reinterpret_cast<std::uintptr_t>(first_);
        const std::size_t index = offset / sizeof(Feature);
        return index < records_.size() ? static_cast<std::int32_t>(index) : -1;
    }
    void prefetch(const Feature* feature) const {
        const std::int32_t id = find(feature);
        if (id >= 0) __builtin_prefetch(&records_[static_cast<std::size_t>(id)]);
    }
    const FeatureRecord& operator[](std::int32_t id) const {
        return records_[static_cast<std::size_t>(id)];
    }

private:
    const Feature* first_ = nullptr;
    std::vector<FeatureRecord> records_;
};

}  // namespace mirel::trainer
