#include "core/predicate_dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/text_hash.h"

namespace mirel {


PredicateDictionary::PredicateDictionary() : offsets_(1, 0), slots_(kMinimumSlots) {}

std::size_t PredicateDictionary::slotOf(std::string_view text, std::uint64_t hash) const {
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = homeOf(tag, mask);
    while (slots_[at].id != -1) {
        if (slots_[at].hashTag == tag && this->text(slots_[at].id) == text) return at;
        at = (at + 1) & mask;
    }
    return at;
}

std::uint64_t PredicateDictionary::hashOf(std::string_view text) { return hashText(text); }

std::int32_t PredicateDictionary::find(std::string_view text) const {
    ensureLookup();
    return slots_[slotOf(text, hashText(text))].id;
}

std::int32_t PredicateDictionary::intern(std::string_view text) {
    ensureLookup();
    return intern(text, hashText(text));
}

void PredicateDictionary::prefetchSlots(std::span<const std::string_view> texts,
                                        std::span<std::uint64_t> hashes) const {
    // The slots of a batch of texts lie far apart in a large table: fetching
    // them all first (and then the offsets of the ids they hold) lets the
    // cache misses overlap instead of queueing.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        hashes[i] = hashText(texts[i]);
        __builtin_prefetch(&slots_[homeOf(static_cast<std::uint32_t>(hashes[i] >> 32), mask)]);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Slot& slot = slots_[homeOf(static_cast<std::uint32_t>(hashes[i] >> 32), mask)];
        if (slot.id != -1) __builtin_prefetch(&offsets_[static_cast<std::size_t>(slot.id)]);
    }
}

void PredicateDictionary::internAll(std::span<const std::string_view> texts, std::span<std::int32_t> ids) {
    ensureLookup();
    std::array<std::uint64_t, kBatch> hashes;
    for (std::size_t first = 0; first < texts.size(); first += kBatch) {
        const std::size_t size = std::min(kBatch, texts.size() - first);
        prefetchSlots(texts.subspan(first, size), hashes);
        for (std::size_t i = 0; i < size; ++i) ids[first + i] = intern(texts[first + i], hashes[i]);
    }
}

void PredicateDictionary::findAll(std::span<const std::string_view> texts, std::span<std::int32_t> ids) const {
    ensureLookup();
    std::array<std::uint64_t, kBatch> hashes;
    for (std::size_t first = 0; first < texts.size(); first += kBatch) {
        const std::size_t size = std::min(kBatch, texts.size() - first);
        prefetchSlots(texts.subspan(first, size), hashes);
        for (std::size_t i = 0; i < size; ++i) ids[first + i] = slots_[slotOf(texts[first + i], hashes[i])].id;
    }
}

std::int32_t PredicateDictionary::intern(std::string_view text, std::uint64_t hash) {
    std::size_t at = slotOf(text, hash);
    if (slots_[at].id != -1) return slots_[at].id;
    if (count() == std::numeric_limits<std::int32_t>::max()) {
        throw std::length_error("more than 2147483647 distinct context predicates, the most a run can hold");
    }
    const std::int32_t id = count();
    texts_.append(text);
    offsets_.push_back(texts_.size());
    slots_[at] = {static_cast<std::uint32_t>(hash >> 32), id};
    if (2 * static_cast<std::size_t>(count()) > slots_.size()) grow();
    return id;
}

void PredicateDictionary::grow() {
    // A slot's tag gives its place, so the texts need not be hashed again.
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id == -1) continue;
        std::size_t at = homeOf(slot.hashTag, mask);
        while (slots_[at].id != -1) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

void PredicateDictionary::releaseLookup() {
    slots_ = std::vector<Slot>();
    texts_.shrink_to_fit();
    offsets_.shrink_to_fit();
}

void PredicateDictionary::fillSlots(std::size_t size) const {
    while (size < 2 * static_cast<std::size_t>(count()) + 2) size *= 2;
    slots_.assign(size, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::int32_t id = 0; id < count(); ++id) {
        const std::uint64_t hash = hashText(text(id));
        std::size_t at = homeOf(static_cast<std::uint32_t>(hash >> 32), mask);
        while (slots_[at].id != -1) at = (at + 1) & mask;
        slots_[at] = {static_cast<std::uint32_t>(hash >> 32), id};
    }
}

}  // namespace mirel
