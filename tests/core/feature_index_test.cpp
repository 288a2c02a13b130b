#include "core/feature_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirel {
namespace {

// The index against a hash map over many keys, some repeated, some sharing
// long prefixes; the table grows many times on the way. The records' ids
// differ from their positions, as a model file's may: find gives the id of
// the record holding the key, insert the position of that record.
TEST(FeatureIndexTest, AgreesWithAHashMap) {
    std::mt19937 random(7);
    std::vector<Feature> features;
    FeatureIndex index;
    std::unordered_map<std::string, std::int32_t> expected;  // key -> position of its record
    for (int i = 0; i < 60000; ++i) {
        std::string key = "s_" + std::to_string(random() % 23) + "_-1_w[0]=" + std::to_string(random() % 20000);
        Feature feature;
        feature.key = key;
        const std::int32_t position = static_cast<std::int32_t>(features.size());
        feature.id = position + 1000;
        auto [holder, inserted] = index.insert(key, position, features);
        auto [known, fresh] = expected.try_emplace(key, position);
        ASSERT_EQ(inserted, fresh) << key;
        ASSERT_EQ(holder, known->second) << key;
        if (inserted) features.push_back(feature);
    }
    EXPECT_EQ(index.size(), expected.size());
    for (const auto& [key, position] : expected) EXPECT_EQ(index.find(key, features), position + 1000) << key;
    EXPECT_EQ(index.find("s_1_-1_absent", features), -1);
    EXPECT_EQ(index.find("", features), -1);

    // Released, the table is built again by the next lookup or insertion:
    // the same answers, and new keys are still taken.
    index.release();
    for (const auto& [key, position] : expected) ASSERT_EQ(index.find(key, features), position + 1000) << key;
    index.release();
    EXPECT_EQ(index.insert(features[5].key, 123456, features), std::make_pair(5, false));
    EXPECT_EQ(index.insert("s_0_-1_fresh", 123456, features), std::make_pair(123456, true));
    EXPECT_EQ(index.size(), expected.size() + 1);

    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(features.front().key, features), -1);
}

TEST(FeatureIndexTest, EmptyAndOddKeys) {
    std::vector<Feature> features;
    FeatureIndex index;
    EXPECT_EQ(index.find("e_0_0", features), -1);
    for (std::string key : {std::string(""), std::string("a\0b", 3), std::string("a")}) {
        Feature feature;
        feature.key = key;
        const std::int32_t position = static_cast<std::int32_t>(features.size());
        feature.id = position;
        EXPECT_TRUE(index.insert(key, position, features).second);
        features.push_back(feature);
    }
    EXPECT_EQ(index.find(std::string("a\0b", 3), features), 1);
    EXPECT_EQ(index.find("a", features), 2);
    EXPECT_EQ(index.find("", features), 0);
    EXPECT_EQ(index.insert("a", 3, features), std::make_pair(2, false));
}

}  // namespace
}  // namespace mirel
