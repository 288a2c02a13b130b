// A fast 64-bit hash of short texts (keys, predicates). Its core is the
// folded product: the two halves of a 64 x 64 -> 128-bit product, xored,
// which mixes every input bit into every output bit in one multiply. A text
// of at most 16 bytes is read as two words, from its start and its end
// (overlapping when shorter), so most predicates take no loop and no
// branch on their exact length; a longer one folds 16 bytes per step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirel {

namespace text_hash {

inline std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t load64(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

inline std::uint64_t load32(const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

inline std::uint64_t byteAt(const char* at) { return static_cast<unsigned char>(*at); }

}  // namespace text_hash

inline std::uint64_t hashText(std::string_view text) {
    using namespace text_hash;
    constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t kKey = 0xD6E8FEB86659FD93ull;
    const char* data = text.data();
    const std::size_t size = text.size();
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t state = kSeed;
    if (size <= 16) {
        if (size >= 4) {
            // 4..7 bytes: the first and last four twice; 8..16: all four
            // quarters (the middle ones overlap below 16).
            const std::size_t middle = (size >> 3) << 2;
            first = load32(data) << 32 | load32(data + middle);
            last = load32(data + size - 4) << 32 | load32(data + size - 4 - middle);
        } else if (size > 0) {
            first = byteAt(data) << 16 | byteAt(data + size / 2) << 8 | byteAt(data + size - 1);
        }
    } else {
        std::size_t left = size;
        do {
            state = foldedProduct(load64(data) ^ kKey, load64(data + 8) ^ state);
            data += 16;
            left -= 16;
        } while (left > 16);
        // The last 16 bytes, overlapping those folded already.
        first = load64(data + left - 16);
        last = load64(data + left - 8);
    }
    // The size enters last, so texts that read as the same words differ.
    return foldedProduct(kKey ^ size, foldedProduct(first ^ kKey, last ^ state));
}

}  // namespace mirel
