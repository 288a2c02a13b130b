// The index from feature key to feature id: an open-addressing table of
// small slots that refer to the key stored in the feature record itself, so
// that no key is held twice (a node-based map of 450k keys costs more than
// the features). Each slot keeps the key's hash, the position of the record
// holding the key and the id registered for it.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/feature.h"

namespace mirel {

class FeatureIndex {
public:
    // The id registered for `key`, or -1.
    std::int32_t find(std::string_view key, const std::vector<Feature>& features) const;
    // Registers `key` with `id` unless it is known. The record holding the
    // key is (or will be, right after this call) features[position].
    // Returns the id registered for the key and whether it is new.
    std::pair<std::int32_t, bool> insert(std::string_view key, std::int32_t position, std::int32_t id,
                                         const std::vector<Feature>& features);
    std::size_t size() const { return size_; }
    void reserve(std::size_t keys);
    void clear();

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t position = -1;  // -1: empty
        std::int32_t id = -1;
    };
    static std::uint32_t hashOf(std::string_view key);
    void grow(std::size_t capacity);

    std::vector<Slot> slots_;  // a power of two, at most half full
    std::size_t size_ = 0;
};

}  // namespace mirel
