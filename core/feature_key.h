// The text key of a feature, in one exact-size block with its length in
// front: 8 bytes in the feature record instead of a std::string's 32, and no
// spare capacity. Hundreds of thousands of records each hold one, so the
// blocks are packed into large chunks rather than taken from the general
// heap, whose header and rounding would cost half as much again.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace mirel {

class FeatureKey {
public:
    FeatureKey() = default;
    FeatureKey(std::string_view text) { assign(text); }  // NOLINT: a key is made from text
    FeatureKey(const FeatureKey& other) { assign(other.view()); }
    FeatureKey(FeatureKey&&) noexcept = default;
    FeatureKey& operator=(const FeatureKey& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    FeatureKey& operator=(FeatureKey&&) noexcept = default;
    FeatureKey& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

    std::string_view view() const {
        if (!block_) return {};
        std::uint32_t length;
        std::memcpy(&length, block_.get(), sizeof length);
        return {block_.get() + sizeof length, length};
    }
    operator std::string_view() const { return view(); }  // NOLINT: read as text everywhere
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return size() == 0; }

    friend bool operator==(const FeatureKey& a, const FeatureKey& b) { return a.view() == b.view(); }
    friend bool operator==(const FeatureKey& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const FeatureKey& key) { return out << key.view(); }

private:
    void assign(std::string_view text);

    // Gives a block back to the pool.
    struct Release {
        void operator()(char* block) const;
    };
    std::unique_ptr<char[], Release> block_;  // null for the empty key
};

}  // namespace mirel
