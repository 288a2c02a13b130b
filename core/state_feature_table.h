// The state features an observation can hold, in groups: each group is a
// range of "slots" of one flat array of features in cache order. Every
// predicate id has a group (empty when the predicate has no feature), built
// once from the final features, so that caching costs one array lookup per
// predicate occurrence and an observation holds one group index per
// occurrence instead of one pointer per feature. Single-feature groups give
// observations an explicit feature list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/feature.h"
#include "core/predicate_dictionary.h"

namespace mirel {

class FeatureGenerator;

namespace testing {
struct StateTableAccess;
}

class StateFeatureTable {
public:
    // Slots [first, end) of the slot array.
    struct Group {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
    };

    // Appends one group per id of `predicates`. With `bigramState`, a
    // predicate starting with "B" is given the features of the keys
    // stateKey(y, z, x) for y outer and z inner over 0..L-1; every other
    // predicate those of stateKey(y, -1, x), y = 0..L-1. A feature whose
    // predicate text has no id in `predicates` belongs to no group. A state
    // feature without a key is placed by its labels and predicateId.
    void addPredicateGroups(const FeatureGenerator& generator, const PredicateDictionary& predicates,
                            std::int32_t labelCount, bool bigramState);
    bool hasPredicateGroups() const { return predicateBase_ >= 0; }
    // Predicate ids covered by the last addPredicateGroups.
    std::int32_t predicateCount() const { return predicateCount_; }
    // The group of predicate id `predicate`, or -1 when it has no feature.
    std::int32_t groupOfPredicate(std::int32_t predicate) const {
        if (predicateBase_ < 0 || predicate < 0 || predicate >= predicateCount_) return -1;
        const std::int32_t group = predicateBase_ + predicate;
        const Group& range = groups_[static_cast<std::size_t>(group)];
        return range.first == range.end ? -1 : group;
    }


    std::int32_t groupCount() const { return static_cast<std::int32_t>(groups_.size()); }
    const Group& group(std::int32_t index) const { return groups_[static_cast<std::size_t>(index)]; }
    // All groups, indexed by group.
    const Group* groupData() const { return groups_.data(); }
    std::span<const Feature* const> featuresOf(std::int32_t index) const {
        const Group& range = group(index);
        return {slots_.data() + range.first, slots_.data() + range.end};
    }
    // The feature of every slot.
    std::span<const Feature* const> slots() const { return slots_; }

    void clear();

private:
    friend struct testing::StateTableAccess;  // hand-made models in the tests
    std::vector<Group> groups_;
    std::vector<const Feature*> slots_;
    std::int32_t predicateBase_ = -1;  // group of predicate id 0
    std::int32_t predicateCount_ = 0;
};

}  // namespace mirel
