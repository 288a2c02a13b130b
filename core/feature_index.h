// The index from feature key to feature id: an open-addressing table of
// small slots that refer to the key stored in the feature record itself, so
// that no key is held twice (a node-based map of 450k keys costs more than
// the features). Each slot keeps the key's hash and the position of the
// record holding the key; the id registered for the key is that record's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/feature.h"

namespace mirel {

class FeatureIndex {
public:
    // The id of the record holding `key`, or -1.
    std::int32_t find(std::string_view key, const std::vector<Feature>& features) const;
    // Registers `key` as held by features[position] (a record there already
    // or appended right after this call) unless the key is known. Returns
    // the position of the record holding the key and whether it is new.
    std::pair<std::int32_t, bool> insert(std::string_view key, std::int32_t position,
                                         const std::vector<Feature>& features) {
        return insert(key, hashOf(key), position, features);
    }
    // The same with the key's hashOf, after prefetch(hash) perhaps: a loader
    // hashes a batch of keys and prefetches their slots first, so that the
    // cache misses of the batch overlap.
    std::pair<std::int32_t, bool> insert(std::string_view key, std::uint32_t hash, std::int32_t position,
                                         const std::vector<Feature>& features);
    static std::uint32_t hashOf(std::string_view key);
    void prefetch(std::uint32_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    std::size_t size() const { return size_; }
    void reserve(std::size_t keys);
    void clear();
    // Frees the table while no key is looked up (training needs none); the
    // next find or insert builds it again from the records, which gives the
    // same answers since every record was registered in order.
    void release();

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t position = -1;  // -1: empty
    };
    // The slot holding `key`, or the empty slot where it belongs.
    std::size_t slotOf(std::string_view key, std::uint32_t hash, const std::vector<Feature>& features) const;
    void grow(std::size_t capacity);
    void rebuild(const std::vector<Feature>& features) const;

    // A power of two, at most half full; empty while released_.
    mutable std::vector<Slot> slots_;
    mutable bool released_ = false;
    std::size_t size_ = 0;
};

}  // namespace mirel
