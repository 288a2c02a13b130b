/*
 * Tests anyRepeated, which tells whether a list of 64-bit hashes holds some value twice. One test
 * uses hand-built lists that put the repeat, or a near miss, in awkward places; the other compares
 * the answer with that of a std::set on many small random lists. The seeds are fixed, so each run
 * sees the same lists.
 */
#include "applier/repeated_hashes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace mirel::applier {
namespace {

std::vector<std::uint64_t> randomHashes(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> hashes(count);
    for (std::uint64_t& hash : hashes) hash = random();
    return hashes;
}

// A set drops duplicates, so it ends up smaller than the list exactly when some value occurs
// twice.
bool bruteForce(const std::vector<std::uint64_t>& hashes) {
    return std::set<std::uint64_t>(hashes.begin(), hashes.end()).size() < hashes.size();
}

TEST(AnyRepeated, TellsARepeatWhereverItIs) {
    const std::vector<std::uint64_t> many = randomHashes(50000, 7);
    std::vector<std::uint64_t> farApart = many;
    // The two equal hashes sit at indexes 0 and 49999, the widest distance this list allows.
    farApart.back() = farApart.front();
    std::vector<std::uint64_t> adjacent = many;
    adjacent[25001] = adjacent[25000];
    // Equal in all but the lowest bit, and in all but the highest.
    std::vector<std::uint64_t> nearlyEqual = many;
    nearlyEqual[100] = nearlyEqual[40000] ^ 1;
    nearlyEqual[200] = nearlyEqual[30000] ^ (std::uint64_t{1} << 63);
    std::vector<std::uint64_t> nearlyEqualAndRepeat = nearlyEqual;
    // Index 300 now equals index 40000, while index 100 still differs from both in the lowest bit,
    // so a true repeat has to be found next to a near miss.
    nearlyEqualAndRepeat[300] = nearlyEqualAndRepeat[40000];
    // Hashes that all share their high bits: 0 to 999, where 0 is a hash
    // like any other.
    std::vector<std::uint64_t> small(1000);
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = i;
    std::vector<std::uint64_t> smallRepeat = small;
    // The value 500 is already at index 500, and 999 drops out of the list.
    smallRepeat[999] = 500;
    std::vector<std::uint64_t> zeroTwice = small;
    zeroTwice[999] = 0;
    struct Case {
        std::string name;
        std::vector<std::uint64_t> hashes;
        bool repeated;
    };
    const std::vector<Case> cases = {
        {"none", many, false},
        {"empty", {}, false},
        {"one", {42}, false},
        {"two equal", {42, 42}, true},
        {"first and last", farApart, true},
        {"adjacent", adjacent, true},
        {"one bit apart", nearlyEqual, false},
        {"one bit apart, and a repeat", nearlyEqualAndRepeat, true},
        {"same high bits", small, false},
        {"same high bits, a repeat", smallRepeat, true},
        {"zero twice", zeroTwice, true},
        {"all equal", std::vector<std::uint64_t>(5000, 9), true},
    };
    for (const Case& c : cases) EXPECT_EQ(anyRepeated(c.hashes), c.repeated) << c.name;
}

TEST(AnyRepeated, AgreesWithASetOnListsFromFewValues) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 300; ++round) {
        // The count runs from 0 to 199, so empty lists occur too. The pool of values has twice the
        // count plus one entries, hence at least one, which keeps the modulo below from dividing
        // by zero.
        const std::size_t count = random() % 200;
        // A few values spread over the whole range, so repeats are common
        // but not certain.
        const std::vector<std::uint64_t> values = randomHashes(count * 2 + 1, random());
        std::vector<std::uint64_t> hashes(count);
        for (std::uint64_t& hash : hashes) hash = values[random() % values.size()];
        EXPECT_EQ(anyRepeated(hashes), bruteForce(hashes)) << "round " << round;
    }
}

}  // namespace
}  // namespace mirel::applier
