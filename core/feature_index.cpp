/*
 * Finds and registers keys by linear probing over a table whose size is a power of two. Slots hold
 * no text, so each call needs the same feature vector, with its indexed keys and their order
 * unchanged. release drops the table but keeps the key count, and the next find or insert rebuilds
 * it from the records.
 */
#include "core/feature_index.h"

#include "core/text_hash.h"

namespace mirel {

std::uint32_t FeatureIndex::hashOf(std::string_view key) {
    return static_cast<std::uint32_t>(hashText(key));
}

std::size_t FeatureIndex::slotOf(std::string_view key, std::uint32_t hash,
                                 const std::vector<Feature>& features) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    // The table must not be empty, and the loop ends because at least half the slots are free.
    // Comparing hashes first spares most reads of a record's key. Probing wraps: with 16 slots, a
    // taken slot 15 leads to slot 0.
    while (slots_[i].position >= 0 &&
           !(slots_[i].hash == hash && features[static_cast<std::size_t>(slots_[i].position)].key == key)) {
        i = (i + 1) & mask;
    }
    return i;
}

std::int32_t FeatureIndex::find(std::string_view key, const std::vector<Feature>& features) const {
    if (released_) rebuild(features);
    if (slots_.empty()) return -1;
    const Slot& slot = slots_[slotOf(key, hashOf(key), features)];
    return slot.position < 0 ? -1 : features[static_cast<std::size_t>(slot.position)].id;
}

std::pair<std::int32_t, bool> FeatureIndex::insert(std::string_view key, std::uint32_t hash, std::int32_t position,
                                                   const std::vector<Feature>& features) {
    if (released_) rebuild(features);
    // Growing comes before the probe, since it would invalidate the slot reference. 16 slots take
    // 8 keys; the ninth gives 18 > 16 and doubles the table.
    if ((size_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 16 : slots_.size() * 2);
    Slot& slot = slots_[slotOf(key, hash, features)];
    if (slot.position >= 0) return {slot.position, false};
    slot = {hash, position};
    ++size_;
    return {position, true};
}

void FeatureIndex::reserve(std::size_t keys) {
    std::size_t capacity = slots_.empty() ? 16 : slots_.size();
    while (capacity < keys * 2) capacity *= 2;
    if (capacity > slots_.size()) grow(capacity);
}

void FeatureIndex::clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    released_ = false;
    size_ = 0;
}

void FeatureIndex::release() {
    if (size_ == 0) return;
    slots_ = std::vector<Slot>();
    // size_ stays: rebuild takes its capacity from it and stops once that many keys are placed.
    released_ = true;
}

void FeatureIndex::rebuild(const std::vector<Feature>& features) const {
    released_ = false;
    std::size_t capacity = 16;
    while (capacity < size_ * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    // The records held the keys in registration order, the first of equal
    // keys being the registered one.
    std::size_t placed = 0;
    for (std::size_t position = 0; position < features.size() && placed < size_; ++position) {
        const std::string_view key = features[position].key;
        const std::uint32_t hash = hashOf(key);
        Slot& slot = slots_[slotOf(key, hash, features)];
        if (slot.position >= 0) continue;
        slot = {hash, static_cast<std::int32_t>(position)};
        ++placed;
    }
}

void FeatureIndex::grow(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        // The stored keys are distinct, so moving a slot needs only its hash and a free place,
        // without reading any record.
        if (slot.position < 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].position >= 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace mirel
