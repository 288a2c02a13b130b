// A growing list of offsets below 2^40, five bytes each instead of eight:
// the text store's offsets, one per id, which a large dictionary holds
// millions of.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mirel {

class PackedOffsets {
public:
    static constexpr std::uint64_t kLimit = std::uint64_t{1} << 40;

    PackedOffsets() : bytes_(kSlack, 0) {}

    std::size_t size() const { return (bytes_.size() - kSlack) / kBytes; }
    std::size_t operator[](std::size_t index) const {
        const unsigned char* at = bytes_.data() + index * kBytes;
        if constexpr (std::endian::native == std::endian::little) {
            // One read of eight bytes, the slack keeping the last inside.
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            return static_cast<std::size_t>(word & (kLimit - 1));
        } else {
            std::uint64_t value = 0;
            for (std::size_t k = 0; k < kBytes; ++k) value |= std::uint64_t{at[k]} << (8 * k);
            return static_cast<std::size_t>(value);
        }
    }
    // `value` must be below kLimit.
    void push_back(std::uint64_t value) {
        const std::size_t at = bytes_.size() - kSlack;
        bytes_.resize(bytes_.size() + kBytes);
        for (std::size_t k = 0; k < kBytes; ++k) bytes_[at + k] = static_cast<unsigned char>(value >> (8 * k));
    }
    void shrink_to_fit() { bytes_.shrink_to_fit(); }

private:
    static constexpr std::size_t kBytes = 5;
    static constexpr std::size_t kSlack = 8 - kBytes;  // zeros after the last offset
    std::vector<unsigned char> bytes_;
};

}  // namespace mirel
