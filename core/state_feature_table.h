// The registered state features grouped by predicate id, each group in the
// order the state-feature cache attaches them. Built once per cached data
// set so that caching costs one array lookup per predicate occurrence
// instead of L (or L x L) key lookups.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/feature.h"
#include "core/predicate_dictionary.h"

namespace mirel {

class FeatureGenerator;

class StateFeatureTable {
public:
    // With `bigramState`, a predicate starting with "B" is given the
    // features of the keys stateKey(y, z, x) for y outer and z inner over
    // 0..L-1; every other predicate those of stateKey(y, -1, x), y = 0..L-1.
    // A feature whose predicate text has no id in `predicates` belongs to
    // no group: no observation can hold it.
    StateFeatureTable(const FeatureGenerator& generator, const PredicateDictionary& predicates,
                      std::int32_t labelCount, bool bigramState);

    // The features of predicate id `predicate` in cache order; empty when it has none.
    std::span<const Feature* const> featuresOf(std::int32_t predicate) const {
        if (predicate < 0 || static_cast<std::size_t>(predicate) + 1 >= groupBegin_.size()) return {};
        const std::size_t at = static_cast<std::size_t>(predicate);
        return {features_.data() + groupBegin_[at], features_.data() + groupBegin_[at + 1]};
    }

private:
    std::vector<std::uint32_t> groupBegin_;  // group of id p is [groupBegin_[p], groupBegin_[p + 1])
    std::vector<const Feature*> features_;
};

}  // namespace mirel
