// The occurrence plan of a sequence: which of its ranges are the first and
// the last occurrence of their group, so that the expected count of each
// slot is started at the first, folded right after the last, and stored in
// between only for groups met more than once (in a run of the sequence's
// small buffer, one run per group, in order of first occurrence).
#include "trainer/occurrence_plan.h"
#include "trainer/sequence_logli.h"

namespace mirel::trainer {

// Gives every range of the sequence its kind in rangeKind_: the first or
// the last occurrence of its group, both, or neither; and its group's entry
// of a small open-addressing table of the sequence's groups (Fibonacci
// hashing: consecutive group numbers spread over the table) in
// rangeSighting_. Returns how many groups the sequence has; their entries
// are listed in seen_.
std::size_t SequenceWorkspace::markFirstAndLast() {
    const std::size_t ranges = current_->rangeGroup.size();
    std::size_t size = 64;
    int shift = 32 - 6;
    while (size < 2 * ranges) {
        size *= 2;
        --shift;
    }
    const std::size_t mask = size - 1;
    // Entries are freed again after use, so the table is cleared only when
    // its size changes.
    if (sightings_.size() != size) sightings_.assign(size, GroupSighting{});
    rangeKind_.resize(ranges);
    rangeSighting_.resize(ranges);
    seen_.resize(ranges);
    GroupSighting* table = sightings_.data();
    const std::int32_t* groups = current_->rangeGroup.data();
    std::size_t seenCount = 0;
    for (std::size_t r = 0; r < ranges; ++r) {
        const std::int32_t group = groups[r];
        std::size_t at = (static_cast<std::uint32_t>(group) * 2654435769u) >> shift;
        while (table[at].group != group && table[at].group != -1) at = (at + 1) & mask;
        GroupSighting& sighting = table[at];
        const bool fresh = sighting.group == -1;
        if (fresh) {
            sighting.group = group;
            seen_[seenCount++] = static_cast<std::uint32_t>(at);
        }
        rangeKind_[r] = fresh ? kFirst : 0;
        sighting.range = static_cast<std::uint32_t>(r);
        rangeSighting_[r] = static_cast<std::uint32_t>(at);
    }
    for (std::size_t i = 0; i < seenCount; ++i) rangeKind_[table[seen_[i]].range] |= kLast;
    return seenCount;
}

// Marks the sequence's ranges, gives every group met more than once a run
// of localExpected_ (in order of first occurrence), and packs both into
// `plan`. Returns false, leaving the plan unmade, when the runs do not fit
// 16 bits.
bool SequenceWorkspace::markOccurrences(OccurrencePlan& plan) {
    const std::size_t seenCount = markFirstAndLast();
    const std::size_t ranges = current_->rangeGroup.size();
    const StateFeatureTable::Group* spans = current_->ranges.data();
    const std::uint8_t* kinds = rangeKind_.data();
    rangeLocal_.resize(ranges);
    std::uint32_t localCount = 0;
    for (std::size_t r = 0; r < ranges; ++r) {
        if (kinds[r] == kOnly) {
            rangeLocal_[r] = 0;
            continue;
        }
        GroupSighting& sighting = sightings_[rangeSighting_[r]];
        if (kinds[r] & kFirst) {
            sighting.local = localCount;
            localCount += spans[r].end - spans[r].first;
        }
        rangeLocal_[r] = sighting.local;
    }
    for (std::size_t i = 0; i < seenCount; ++i) sightings_[seen_[i]].group = -1;

    plan.made = false;
    if (localCount > UINT16_MAX) return false;
    plan.kinds.assign((ranges + 3) / 4, 0);
    plan.runs.clear();
    for (std::size_t r = 0; r < ranges; ++r) {
        plan.kinds[r / 4] = static_cast<std::uint8_t>(plan.kinds[r / 4] | (kinds[r] << (2 * (r % 4))));
        if (kinds[r] != kOnly) plan.runs.push_back(static_cast<std::uint16_t>(rangeLocal_[r]));
    }
    plan.runLength = localCount;
    plan.made = true;
    return true;
}

}  // namespace mirel::trainer
