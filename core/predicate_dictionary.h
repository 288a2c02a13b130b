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

#include "core/packed_offsets.h"
#include "core/text_hash.h"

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
    static std::uint64_t hashOf(std::string_view text) { return hashText(text); }
    // ids[i] = find(texts[i]) for every i, overlapping the lookups likewise.
    void findAll(std::span<const std::string_view> texts, std::span<std::int32_t> ids) const;
    // The text of `id`, which must be in [0, count).
    std::string_view text(std::int32_t id) const {
        const std::size_t at = static_cast<std::size_t>(id);
        return std::string_view(texts_.data() + offsets_[at] + kIdBytes, offsets_[at + 1] - offsets_[at] - kIdBytes);
    }
    std::int32_t count() const { return static_cast<std::int32_t>(offsets_.size() - 1); }
    // Frees the lookup table while no text is looked up (training needs
    // none), and the texts' spare room; the next lookup builds the table
    // again from the texts.
    void releaseLookup();

private:
    // A slot is one word: the entry's offset + 1 (0 marks an empty slot) in
    // the low 40 bits, the text's size (255 for any longer) in the next 8,
    // and 16 bits of the hash apart from those that place the slot. A hit
    // thus reads the slot and then the entry: the id and text side by side.
    using Slot = std::uint64_t;
    static constexpr int kOffsetBits = 40;
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
    static_assert(kOffsetMask == PackedOffsets::kLimit - 1);
    static constexpr std::size_t kLongSize = 255;
    // Each entry of texts_ is the id (kIdBytes, native order), then the text.
    static constexpr std::size_t kIdBytes = sizeof(std::int32_t);

    // The hash's high half places the slot; the check takes bits of the
    // low half, so it tells texts of one home apart at any table size.
    static std::size_t homeOf(std::uint64_t hash, std::size_t mask) {
        return static_cast<std::size_t>(hash >> 32) & mask;
    }
    static Slot checkOf(std::uint64_t hash, std::size_t size) {
        return (hash >> 16 << 48) | static_cast<Slot>(size < kLongSize ? size : kLongSize) << kOffsetBits;
    }
    std::int32_t idAt(Slot slot) const;
    bool holds(Slot slot, std::string_view text) const;
    std::size_t slotOf(std::string_view text, std::uint64_t hash) const;
    std::int32_t intern(std::string_view text, std::uint64_t hash);
    // Hashes a batch of at most kBatch texts into `hashes` and prefetches their slots.
    void prefetchSlots(std::span<const std::string_view> texts, std::span<std::uint64_t> hashes) const;
    // Then prefetches the entries those slots point to. That waits for each
    // slot in turn, which pays where most lookups miss the cache (a model's
    // predicates, each looked up about once) but not when interning a data
    // file, whose texts mostly repeat and find their entries cached.
    void prefetchEntries(std::span<const std::string_view> texts, std::span<const std::uint64_t> hashes) const;

    static constexpr std::size_t kBatch = 32;
    // Places every id in a table of at least `size` slots, at most half full.
    void fillSlots(std::size_t size) const;
    void ensureLookup() const {
        if (slots_.empty()) fillSlots(kMinimumSlots);
    }
    static constexpr std::size_t kMinimumSlots = 1024;

    std::string texts_;                 // all entries back to back
    PackedOffsets offsets_;  // entry of id i is [offsets_[i], offsets_[i + 1])
    // Size a power of two, at most half full; empty while released.
    mutable std::vector<Slot> slots_;
};

}  // namespace mirel
