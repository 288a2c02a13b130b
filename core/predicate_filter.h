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
        const std::uint64_t bits = bitsOf(hash);
        return (words_[wordOf(hash)] & bits) == bits;
    }
    // Starts fetching what mayHold(hash) reads.
    void prefetch(std::uint64_t hash) const { __builtin_prefetch(&words_[wordOf(hash)]); }

private:
    // A text sets three bits of one word, so that a test reads one word:
    // the word from the hash's low bits, the bits from three 6-bit fields
    // of its high half.
    std::size_t wordOf(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & mask_; }
    static std::uint64_t bitsOf(std::uint64_t hash) {
        return std::uint64_t{1} << (hash >> 40 & 63) | std::uint64_t{1} << (hash >> 46 & 63) |
               std::uint64_t{1} << (hash >> 52 & 63);
    }

    std::vector<std::uint64_t> words_;
    std::size_t mask_ = 0;  // words - 1
};

}  // namespace mirel
