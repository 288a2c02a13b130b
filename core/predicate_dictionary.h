// Context predicate texts mapped to dense ids in order of first appearance,
// and back. Each distinct text is stored once; observations hold ids.
//
// One dictionary serves every data file of a run, so a text has the same id
// in the training and the test data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

class PredicateDictionary {
public:
    PredicateDictionary();

    // The id of `text`, giving it the next id when it has none.
    std::int32_t intern(std::string_view text);
    // Interns texts[i] into ids[i] for every i (the spans have one size). Same
    // ids as interning one by one; faster, as the lookups overlap in memory.
    void internAll(std::span<const std::string_view> texts, std::span<std::int32_t> ids);
    // The id of `text`, or -1 when it has none.
    std::int32_t find(std::string_view text) const;
    // The hash a text is placed by (for a PredicateFilter of the texts).
    static std::uint64_t hashOf(std::string_view text);
    // ids[i] = find(texts[i]) for every i, overlapping the lookups likewise.
    void findAll(std::span<const std::string_view> texts, std::span<std::int32_t> ids) const;
    // The text of `id`, which must be in [0, count).
    std::string_view text(std::int32_t id) const {
        const std::size_t at = static_cast<std::size_t>(id);
        return std::string_view(texts_.data() + offsets_[at], offsets_[at + 1] - offsets_[at]);
    }
    std::int32_t count() const { return static_cast<std::int32_t>(offsets_.size() - 1); }
    // Frees the lookup table while no text is looked up (training needs
    // none), and the texts' spare room; the next lookup builds the table
    // again from the texts.
    void releaseLookup();

private:
    struct Slot {
        std::uint32_t hashTag = 0;
        std::int32_t id = -1;  // -1 marks an empty slot
    };

    // A text's first slot comes from its tag (the hash's high half), so that
    // growing the table places every slot again without hashing its text.
    // The table never exceeds 2^32 slots, as ids are 31-bit.
    static std::size_t homeOf(std::uint32_t tag, std::size_t mask) { return static_cast<std::size_t>(tag) & mask; }
    std::size_t slotOf(std::string_view text, std::uint64_t hash) const;
    std::int32_t intern(std::string_view text, std::uint64_t hash);
    // Hashes a batch of at most kBatch texts into `hashes` and prefetches their slots.
    void prefetchSlots(std::span<const std::string_view> texts, std::span<std::uint64_t> hashes) const;

    static constexpr std::size_t kBatch = 32;
    void grow();
    // Places every id in a table of `size` slots.
    void fillSlots(std::size_t size) const;
    void ensureLookup() const {
        if (slots_.empty()) fillSlots(kMinimumSlots);
    }
    static constexpr std::size_t kMinimumSlots = 1024;

    std::string texts_;                 // all texts back to back
    std::vector<std::size_t> offsets_;  // text of id i is [offsets_[i], offsets_[i + 1])
    // Size a power of two, at most half full; empty while released.
    mutable std::vector<Slot> slots_;
};

}  // namespace mirel
