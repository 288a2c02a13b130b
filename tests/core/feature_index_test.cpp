#include "core/feature_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirel {
namespace {

// The index against a hash map over many keys, some repeated, some sharing
// long prefixes; the table grows many times on the way.
TEST(FeatureIndexTest, AgreesWithAHashMap) {
    std::mt19937 random(7);
    std::vector<Feature> features;
    FeatureIndex index;
    std::unordered_map<std::string, std::int32_t> expected;
    for (int i = 0; i < 60000; ++i) {
        std::string key = "s_" + std::to_string(random() % 23) + "_-1_w[0]=" + std::to_string(random() % 20000);
        Feature feature;
        feature.key = key;
        const std::int32_t position = static_cast<std::int32_t>(features.size());
        auto [id, inserted] = index.insert(key, position, position + 1000, features);
        auto [known, fresh] = expected.try_emplace(key, position + 1000);
        ASSERT_EQ(inserted, fresh) << key;
        ASSERT_EQ(id, known->second) << key;
        if (inserted) features.push_back(feature);
    }
    EXPECT_EQ(index.size(), expected.size());
    for (const auto& [key, id] : expected) EXPECT_EQ(index.find(key, features), id) << key;
    EXPECT_EQ(index.find("s_1_-1_absent", features), -1);
    EXPECT_EQ(index.find("", features), -1);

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
        EXPECT_TRUE(index.insert(key, position, position, features).second);
        features.push_back(feature);
    }
    EXPECT_EQ(index.find(std::string("a\0b", 3), features), 1);
    EXPECT_EQ(index.find("a", features), 2);
    EXPECT_EQ(index.find("", features), 0);
    EXPECT_FALSE(index.insert("a", 3, 3, features).second);
}

}  // namespace
}  // namespace mirel
