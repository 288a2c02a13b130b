#include "applier/repeated_hashes.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace mirel::applier {

bool anyRepeated(std::vector<std::uint64_t>& hashes) {
    // Three counting-sort passes of 11 bits each sort by the high 33 bits,
    // in a few sequential sweeps rather than a random access per hash.
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    constexpr int kLowestSorted = 64 - 3 * kDigitBits;
    std::vector<std::uint64_t> other(hashes.size());
    for (int shift = kLowestSorted; shift < 64; shift += kDigitBits) {
        std::array<std::size_t, kBuckets> start{};
        for (const std::uint64_t hash : hashes) ++start[(hash >> shift) & (kBuckets - 1)];
        std::size_t total = 0;
        for (std::size_t& count : start) {
            const std::size_t here = count;
            count = total;
            total += here;
        }
        for (const std::uint64_t hash : hashes) other[start[(hash >> shift) & (kBuckets - 1)]++] = hash;
        hashes.swap(other);
    }
    // Equal hashes now lie in one run of equal high bits; such runs hardly
    // ever hold more than one hash, and are sorted whole to compare them.
    for (std::size_t first = 0; first < hashes.size();) {
        std::size_t end = first + 1;
        while (end < hashes.size() && hashes[end] >> kLowestSorted == hashes[first] >> kLowestSorted) ++end;
        std::sort(hashes.begin() + static_cast<std::ptrdiff_t>(first), hashes.begin() + static_cast<std::ptrdiff_t>(end));
        if (std::adjacent_find(hashes.begin() + static_cast<std::ptrdiff_t>(first),
                               hashes.begin() + static_cast<std::ptrdiff_t>(end)) !=
            hashes.begin() + static_cast<std::ptrdiff_t>(end)) {
            return true;
        }
        first = end;
    }
    return false;
}

}  // namespace mirel::applier
