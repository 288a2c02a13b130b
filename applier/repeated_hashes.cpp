#include "applier/repeated_hashes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mirel::applier {

namespace {

bool testBit(const std::vector<std::uint64_t>& words, std::uint64_t bit) { return (words[bit / 64] >> (bit % 64)) & 1; }
void setBit(std::vector<std::uint64_t>& words, std::uint64_t bit) { words[bit / 64] |= std::uint64_t{1} << (bit % 64); }

// Whether two of `hashes` are equal, told by an open-addressing set in
// `table` (cleared here; grown to a power of two over twice the hashes).
bool anyEqual(const std::vector<std::uint64_t>& hashes, std::vector<std::uint64_t>& table) {
    std::size_t size = std::max<std::size_t>(table.size(), 64);
    while (size < 2 * hashes.size()) size *= 2;
    table.assign(size, 0);
    const std::uint64_t mask = size - 1;
    // 0 marks an empty entry; the hash 0 is counted aside.
    int zeros = 0;
    for (const std::uint64_t hash : hashes) {
        if (hash == 0) {
            if (++zeros > 1) return true;
            continue;
        }
        std::uint64_t at = hash & mask;
        while (table[at] != 0) {
            if (table[at] == hash) return true;
            at = (at + 1) & mask;
        }
        table[at] = hash;
    }
    return false;
}

}  // namespace

bool anyRepeated(std::span<const std::uint64_t> hashes) {
    if (hashes.size() < 2) return false;
    // A bit for each of some 16 slots a hash, a hash's slot being its top
    // bits. Equal hashes share a slot; of distinct ones only about 5 in a
    // hundred fall into a slot that another takes too, and only those are
    // compared whole.
    int bits = 6;
    while ((std::size_t{1} << bits) < 16 * hashes.size()) ++bits;
    const int shift = 64 - bits;
    std::vector<std::uint64_t> slotBits((std::size_t{1} << bits) / 64);
    std::vector<std::uint64_t> sharedSlots;
    for (const std::uint64_t hash : hashes) {
        const std::uint64_t slot = hash >> shift;
        if (testBit(slotBits, slot)) {
            sharedSlots.push_back(slot);
        } else {
            setBit(slotBits, slot);
        }
    }
    if (sharedSlots.empty()) return false;
    std::fill(slotBits.begin(), slotBits.end(), 0);
    for (const std::uint64_t slot : sharedSlots) setBit(slotBits, slot);
    std::vector<std::uint64_t> suspects;
    for (const std::uint64_t hash : hashes) {
        if (testBit(slotBits, hash >> shift)) suspects.push_back(hash);
    }
    // The bits are done with; their words, as a rule far more than twice
    // the suspects, make the set.
    return anyEqual(suspects, slotBits);
}

}  // namespace mirel::applier
