// The registered state features grouped by predicate text, each group in
// the order the state-feature cache attaches them, with a compact
// open-addressing lookup by predicate. Built once per cached data set so
// that caching costs one lookup per predicate occurrence instead of L (or
// L x L) key lookups.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/feature.h"

namespace mirel {

class FeatureGenerator;

class StateFeatureTable {
public:
    // With `bigramState`, a predicate starting with "B" is given the
    // features of the keys stateKey(y, z, x) for y outer and z inner over
    // 0..L-1; every other predicate those of stateKey(y, -1, x), y = 0..L-1.
    StateFeatureTable(const FeatureGenerator& generator, std::int32_t labelCount, bool bigramState);

    // The features of `predicate` in cache order; empty when it has none.
    std::span<const Feature* const> featuresOf(std::string_view predicate) const;

private:
    struct Group {
        std::uint32_t textBegin;
        std::uint32_t textLength;
        std::uint32_t featuresBegin;
        std::uint32_t featuresEnd;
    };
    struct Slot {
        std::uint32_t hashTag = 0;
        std::uint32_t group = 0;  // index + 1; 0 marks an empty slot
    };

    std::vector<Slot> slots_;  // size a power of two, at most half full
    std::vector<Group> groups_;
    std::string text_;  // predicate texts back to back
    std::vector<const Feature*> features_;
};

}  // namespace mirel
