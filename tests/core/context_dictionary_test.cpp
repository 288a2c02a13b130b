#include "core/context_dictionary.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace mirel {
namespace {

TEST(ContextDictionary, EntryIdsCountTheEntriesHeldAtInsertion) {
    ContextDictionary dictionary;
    EXPECT_TRUE(dictionary.empty());
    dictionary.insert(5).count = 1;  // predicate ids need not be dense
    dictionary.insert(2).count = 2;
    EXPECT_EQ(dictionary.insert(5).count, 1);  // already there: unchanged
    dictionary.erase(5);
    dictionary.erase(5);    // erasing twice changes nothing more
    dictionary.erase(40);   // nor does erasing an absent one
    dictionary.insert(3);   // one entry held: id 1 again
    EXPECT_EQ(dictionary.size(), 2u);
    EXPECT_EQ(dictionary.find(2)->id, 1);
    EXPECT_EQ(dictionary.find(3)->id, 1);
    for (std::int32_t absent : {-1, 0, 5, 6, 1000}) EXPECT_EQ(dictionary.find(absent), nullptr) << absent;

    std::vector<std::int32_t> visited;
    dictionary.forEach([&](std::int32_t predicate, const ContextEntry&) { visited.push_back(predicate); });
    EXPECT_EQ(visited, (std::vector<std::int32_t>{2, 3}));

    dictionary.clear();
    EXPECT_TRUE(dictionary.empty());
    EXPECT_EQ(dictionary.find(2), nullptr);
    EXPECT_EQ(dictionary.insert(2).id, 0);
}

// The stats of several entries share one pool: adding to them in turn, so
// that each list is interleaved with the others in the pool, must keep every
// list whole and in ascending label order.
TEST(ContextDictionary, KeepsEachEntrysLabelStatsApartInAscendingLabelOrder) {
    using Stats = std::vector<std::pair<std::int32_t, std::int32_t>>;
    ContextDictionary dictionary;
    auto statsOf = [&](std::int32_t predicate) {
        Stats stats;
        dictionary.forEachLabel(*dictionary.find(predicate), [&](std::int32_t label, const LabelStat& stat) {
            stats.emplace_back(label, stat.count);
            EXPECT_EQ(stat.featureId, -1);
        });
        return stats;
    };
    const std::pair<std::int32_t, std::int32_t> additions[] = {
        {7, 4}, {2, 1}, {7, 1}, {2, 9}, {7, 9}, {2, 1}, {7, 0}, {2, 0}, {7, 4}, {2, 4}, {7, 9}};
    for (const auto& [predicate, label] : additions) {
        ++dictionary.labelStat(dictionary.insert(predicate), label).count;
    }
    EXPECT_EQ(statsOf(7), (Stats{{0, 1}, {1, 1}, {4, 2}, {9, 2}}));
    EXPECT_EQ(statsOf(2), (Stats{{0, 1}, {1, 2}, {4, 1}, {9, 1}}));
    const ContextEntry& entry = *dictionary.find(7);
    EXPECT_EQ(dictionary.findLabel(entry, 4)->count, 2);
    for (std::int32_t absent : {-1, 3, 10}) EXPECT_EQ(dictionary.findLabel(entry, absent), nullptr) << absent;
    dictionary.findLabel(entry, 9)->featureId = 5;
    EXPECT_EQ(dictionary.findLabel(*dictionary.find(2), 9)->featureId, -1);

    // An erased entry comes back without stats; the others keep theirs.
    dictionary.erase(7);
    dictionary.insert(7);
    EXPECT_EQ(statsOf(7), Stats{});
    EXPECT_EQ(statsOf(2), (Stats{{0, 1}, {1, 2}, {4, 1}, {9, 1}}));
    ++dictionary.labelStat(*dictionary.find(7), 3).count;
    EXPECT_EQ(statsOf(7), (Stats{{3, 1}}));

    dictionary.clear();
    dictionary.insert(2);
    EXPECT_EQ(statsOf(2), Stats{});
}

}  // namespace
}  // namespace mirel
