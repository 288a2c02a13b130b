/*
 * Maps texts to ids with an open-addressing table of slots that point into one string of packed
 * entries. A lookup hashes the text, probes linearly from its home slot and reads an entry only
 * when the slot's check bits match. An insertion appends the entry, then its end offset, then
 * fills the slot. The batch methods give the same results after prefetching. The table can be
 * derived from the texts alone, so it may be dropped, and the next lookup rebuilds it, even from a
 * const method.
 */
#include "core/predicate_dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace mirel {

namespace {

using text_hash::load32;
using text_hash::load64;

// Whether the `size` bytes at a and b agree: up to 16 bytes as two
// overlapping words each, without a call.
bool sameBytes(const char* a, const char* b, std::size_t size) {
    if (size > 16) return std::memcmp(a, b, size) == 0;
    // The two words overlap in the middle and leave no gap: at size 11 they cover bytes 0 to 7 and
    // 3 to 10.
    if (size >= 8) return load64(a) == load64(b) && load64(a + size - 8) == load64(b + size - 8);
    if (size >= 4) return load32(a) == load32(b) && load32(a + size - 4) == load32(b + size - 4);
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

// The initial 0 is where the first entry starts. There is thus one offset more than there are ids,
// and the end of any entry is the offset after its own.
PredicateDictionary::PredicateDictionary() : slots_(kMinimumSlots) { offsets_.push_back(0); }

// The slot must not be empty, or the subtraction would wrap around. The id is copied out because
// entries are packed back to back and it may lie unaligned.
std::int32_t PredicateDictionary::idAt(Slot slot) const {
    std::int32_t id;
    std::memcpy(&id, texts_.data() + ((slot & kOffsetMask) - 1), kIdBytes);
    return id;
}

// The slot's check must have matched already: for a text under 255 bytes that match is what proves
// the sizes equal, as only longer ones have their size compared here.
bool PredicateDictionary::holds(Slot slot, std::string_view text) const {
    const char* entry = texts_.data() + ((slot & kOffsetMask) - 1);
    if (text.size() >= kLongSize) {
        // The slot tells only that the text is long: the offsets tell its size.
        const std::size_t next = static_cast<std::size_t>(idAt(slot)) + 1;
        if (offsets_[next] - offsets_[next - 1] - kIdBytes != text.size()) return false;
    }
    return sameBytes(entry + kIdBytes, text.data(), text.size());
}

// Returns the slot that holds the text or, when there is none, the empty slot where it belongs.
// The probe ends because the table always keeps empty slots.
std::size_t PredicateDictionary::slotOf(std::string_view text, std::uint64_t hash) const {
    const Slot check = checkOf(hash, text.size());
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = homeOf(hash, mask);
    while (slots_[at] != 0) {
        if ((slots_[at] & ~kOffsetMask) == check && holds(slots_[at], text)) return at;
        // Wraps at the end: in a table of 1024 slots, 1023 is followed by 0.
        at = (at + 1) & mask;
    }
    return at;
}

std::int32_t PredicateDictionary::find(std::string_view text) const {
    ensureLookup();
    const Slot slot = slots_[slotOf(text, hashText(text))];
    return slot == 0 ? -1 : idAt(slot);
}

std::int32_t PredicateDictionary::intern(std::string_view text) {
    ensureLookup();
    return intern(text, hashText(text));
}

void PredicateDictionary::prefetchSlots(std::span<const std::string_view> texts,
                                        std::span<std::uint64_t> hashes) const {
    // The slots of a batch of texts lie far apart in a large table: fetching
    // them all first lets the cache misses overlap instead of queueing.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        hashes[i] = hashText(texts[i]);
        __builtin_prefetch(&slots_[homeOf(hashes[i], mask)]);
    }
}

void PredicateDictionary::prefetchEntries(std::span<const std::string_view> texts,
                                          std::span<const std::uint64_t> hashes) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Slot slot = slots_[homeOf(hashes[i], mask)];
        // Only the home slot is looked at. An entry pushed further along by probing is merely not
        // fetched early; the lookup itself still finds it.
        if (slot != 0 && (slot & ~kOffsetMask) == checkOf(hashes[i], texts[i].size())) {
            const char* entry = texts_.data() + ((slot & kOffsetMask) - 1);
            __builtin_prefetch(entry);
            // The entry's last byte may lie on a later cache line than its first. For an empty
            // text this is the last byte of the id.
            __builtin_prefetch(entry + kIdBytes + texts[i].size() - 1);
        }
    }
}

void PredicateDictionary::internAll(std::span<const std::string_view> texts, std::span<std::int32_t> ids) {
    ensureLookup();
    std::array<std::uint64_t, kBatch> hashes;
    for (std::size_t first = 0; first < texts.size(); first += kBatch) {
        const std::size_t size = std::min(kBatch, texts.size() - first);
        prefetchSlots(texts.subspan(first, size), hashes);
        // An insertion may enlarge the table in mid-batch. The hashes stay valid, since each call
        // takes the mask from the current table; only the remaining prefetches are wasted.
        for (std::size_t i = 0; i < size; ++i) ids[first + i] = intern(texts[first + i], hashes[i]);
    }
}

void PredicateDictionary::findAll(std::span<const std::string_view> texts, std::span<std::int32_t> ids) const {
    ensureLookup();
    std::array<std::uint64_t, kBatch> hashes;
    for (std::size_t first = 0; first < texts.size(); first += kBatch) {
        const std::size_t size = std::min(kBatch, texts.size() - first);
        prefetchSlots(texts.subspan(first, size), hashes);
        prefetchEntries(texts.subspan(first, size), std::span(hashes.data(), size));
        for (std::size_t i = 0; i < size; ++i) {
            const Slot slot = slots_[slotOf(texts[first + i], hashes[i])];
            ids[first + i] = slot == 0 ? -1 : idAt(slot);
        }
    }
}

std::int32_t PredicateDictionary::intern(std::string_view text, std::uint64_t hash) {
    const std::size_t at = slotOf(text, hash);
    if (slots_[at] != 0) return idAt(slots_[at]);
    // Both limits are tested before anything is appended, so a throw here leaves the dictionary as
    // it was.
    if (count() == std::numeric_limits<std::int32_t>::max()) {
        throw std::length_error("more than 2147483647 distinct context predicates, the most a run can hold");
    }
    const std::size_t offset = texts_.size();
    if (offset + kIdBytes + text.size() >= PackedOffsets::kLimit - 1) {
        throw std::length_error("more than 1 TiB of distinct context predicate text, the most a run can hold");
    }
    // Taken before the offset is pushed, because count() follows from the number of offsets.
    const std::int32_t id = count();
    char idBytes[kIdBytes];
    std::memcpy(idBytes, &id, kIdBytes);
    texts_.append(idBytes, kIdBytes);
    texts_.append(text);
    offsets_.push_back(texts_.size());
    // For a first text "abc" the offset is 0, the entry ends at 7, and the slot gets size 3 and
    // offset field 1.
    slots_[at] = checkOf(hash, text.size()) | (offset + 1);
    // With 1024 slots, the 513th text makes 1026 exceed 1024 and doubles the table. The new text
    // must already be in texts_ and offsets_, as the refill reads it from there.
    if (2 * static_cast<std::size_t>(count()) > slots_.size()) fillSlots(2 * slots_.size());
    return id;
}

void PredicateDictionary::releaseLookup() {
    // Assigning a new vector gives the memory back, which clear() would not, and the empty table
    // is what ensureLookup() tests for.
    slots_ = std::vector<Slot>();
    texts_.shrink_to_fit();
    offsets_.shrink_to_fit();
}

void PredicateDictionary::fillSlots(std::size_t size) const {
    // The slots keep too few bits of the hash to place themselves again in a
    // larger table, so the texts are hashed again, in id order, a batch at a
    // time whose slots are fetched before they are placed.
    while (size < 2 * static_cast<std::size_t>(count()) + 2) size *= 2;
    // `size` must come in as a power of two for the mask to work; doubling keeps it one. Starting
    // from 1024, 3000 ids need 6002 and get 8192.
    slots_.assign(size, Slot{});
    const std::size_t mask = slots_.size() - 1;
    const std::size_t ids = static_cast<std::size_t>(count());
    std::array<std::uint64_t, kBatch> hashes;
    for (std::size_t first = 0; first < ids; first += kBatch) {
        const std::size_t batch = std::min(kBatch, ids - first);
        for (std::size_t i = 0; i < batch; ++i) {
            hashes[i] = hashText(text(static_cast<std::int32_t>(first + i)));
            __builtin_prefetch(&slots_[homeOf(hashes[i], mask)], 1);
        }
        // No texts are compared: the ids have distinct texts, so the first empty slot is the right
        // one.
        for (std::size_t i = 0; i < batch; ++i) {
            std::size_t at = homeOf(hashes[i], mask);
            while (slots_[at] != 0) at = (at + 1) & mask;
            const std::size_t offset = offsets_[first + i];
            slots_[at] = checkOf(hashes[i], offsets_[first + i + 1] - offset - kIdBytes) | (offset + 1);
        }
    }
}

}  // namespace mirel
