// A small filter of the texts a PredicateDictionary holds, for readers that
// drop what no text of the dictionary can match: a bit table with a few bits
// set per text (from its hash), a few hundred kilobytes that stay in cache,
// where the dictionary's own table would be read from memory. A text it
// rejects has no id; one it passes almost always has one (a few percent
// pass without), so whoever needs certainty looks the text up afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/predicate_dictionary.h"

namespace mirel {

class PredicateFilter {
public:
    explicit PredicateFilter(const PredicateDictionary& predicates);

    // Whether a text of PredicateDictionary::hashOf `hash` may have an id.
    bool mayHold(std::uint64_t hash) const {
        for (int probe = 0; probe < kProbes; ++probe) {
            const std::size_t bit = bitOf(hash, probe);
            if (!(words_[bit >> 6] >> (bit & 63) & 1)) return false;
        }
        return true;
    }

private:
    static constexpr int kProbes = 3;
    // Probe `probe` takes its own 21 bits of the hash, masked to the table.
    std::size_t bitOf(std::uint64_t hash, int probe) const {
        return static_cast<std::size_t>(hash >> (21 * probe)) & mask_;
    }

    std::vector<std::uint64_t> words_;
    std::size_t mask_ = 0;  // bits - 1
};

}  // namespace mirel
