#include "core/context_dictionary.h"

#include <gtest/gtest.h>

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

TEST(ContextEntry, KeepsLabelStatsInAscendingLabelOrder) {
    ContextEntry entry;
    for (std::int32_t label : {4, 1, 9, 1, 0, 4}) ++entry.labelStat(label).count;
    std::vector<std::pair<std::int32_t, std::int32_t>> stats;
    for (const auto& [label, stat] : entry.labels) {
        stats.emplace_back(label, stat.count);
        EXPECT_EQ(stat.featureId, -1);
    }
    EXPECT_EQ(stats, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {1, 2}, {4, 2}, {9, 1}}));
    EXPECT_EQ(entry.findLabel(4)->count, 2);
    EXPECT_EQ(entry.findLabel(3), nullptr);
    EXPECT_EQ(entry.findLabel(10), nullptr);
}

}  // namespace
}  // namespace mirel
