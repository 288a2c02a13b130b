// Hand-made models for the tests: an observation given an explicit list of
// state features, each through a group holding only that feature. A
// feature's group is made on first use and found again afterwards; it takes
// the feature's slot when the feature has one, so that no feature gets a
// second slot through it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/feature_generator.h"
#include "core/sequence.h"
#include "core/state_feature_table.h"

namespace mirel::testing {

struct StateTableAccess {
    static std::int32_t singletonGroup(FeatureGenerator& generator, const Feature* feature) {
        StateFeatureTable& table = generator.stateTable_;
        std::vector<StateFeatureTable::Group>& groups = table.groups_;
        std::vector<const Feature*>& slots = table.slots_;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].end == groups[g].first + 1 && slots[groups[g].first] == feature) {
                return static_cast<std::int32_t>(g);
            }
        }
        const auto existing = std::find(slots.begin(), slots.end(), feature);
        const std::uint32_t slot = static_cast<std::uint32_t>(existing - slots.begin());
        if (existing == slots.end()) slots.push_back(feature);
        groups.push_back({slot, slot + 1});
        return static_cast<std::int32_t>(groups.size() - 1);
    }

    // A group of new slots for `features`, which may have slots already:
    // a record then has more than one, as when groups are added for a grown
    // dictionary.
    static std::int32_t groupOfNewSlots(FeatureGenerator& generator, std::span<const Feature* const> features) {
        StateFeatureTable& table = generator.stateTable_;
        const std::uint32_t first = static_cast<std::uint32_t>(table.slots_.size());
        table.slots_.insert(table.slots_.end(), features.begin(), features.end());
        table.groups_.push_back({first, static_cast<std::uint32_t>(table.slots_.size())});
        return static_cast<std::int32_t>(table.groups_.size() - 1);
    }
};

// Appends one single-feature group per feature of `features` to the
// observation's cache, so that its features are followed by `features` in
// order. Features must be records of the generator.
inline void attachStateFeatures(FeatureGenerator& generator, Observation& observation,
                                std::span<const Feature* const> features) {
    std::vector<std::int32_t> groups;
    for (const Feature* feature : features) groups.push_back(StateTableAccess::singletonGroup(generator, feature));
    observation.stateFeatures.append(groups);
}

inline void attachStateFeatures(FeatureGenerator& generator, Observation& observation,
                                std::initializer_list<const Feature*> features) {
    attachStateFeatures(generator, observation, std::span<const Feature* const>(features.begin(), features.size()));
}

}  // namespace mirel::testing
