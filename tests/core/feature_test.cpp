#include "core/feature.h"

#include <gtest/gtest.h>

#include <string>

namespace mirel {
namespace {

// The records the trainer builds: key written from the fields, predicate
// read back from the key whatever "_" and "-" the predicate holds.
TEST(Feature, KeyAndPredicateOfEachKind) {
    struct Case {
        const char* name;
        Feature feature;
        std::string key;
        std::string predicate;
    };
    Feature bigram;
    bigram.setState(12, 3, "B_x_1");
    Feature unigram;
    unigram.setUnigramState(0, "w[-1]=a_b");
    const Case cases[] = {
        {"edge", Feature(4, 10), "e_4_10", ""},
        {"unigram state", Feature(7, std::string("w=the")), "s_7_-1_w=the", "w=the"},
        {"bigram state with underscores", bigram, "s_12_3_B_x_1", "B_x_1"},
        {"unigram state with underscores", unigram, "s_0_-1_w[-1]=a_b", "w[-1]=a_b"},
        {"empty predicate", Feature(1, std::string()), "s_1_-1_", ""},
        {"unset record", Feature(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.feature.key, c.key);
        EXPECT_EQ(c.feature.predicate(), c.predicate);
    }
    Feature reused = bigram;
    reused.setEdge(2, 2);
    EXPECT_EQ(reused.key, "e_2_2");
    EXPECT_EQ(reused.predicate(), "");
}

// Keys keep every byte, copies are independent, and a key can be set from
// its own text.
TEST(FeatureKey, HoldsAnyTextByValue) {
    const std::string withNul("s_1_-1_a\0b", 11);
    const std::string longText(100000, 'x');
    for (const std::string& text : {std::string(), std::string("e_0_0"), withNul, longText}) {
        FeatureKey key(text);
        EXPECT_EQ(key.view(), text);
        EXPECT_EQ(key.size(), text.size());
        FeatureKey copy = key;
        key = "changed";
        EXPECT_EQ(copy.view(), text);
        copy = copy.view().substr(copy.size() / 2);
        EXPECT_EQ(copy.view(), text.substr(text.size() / 2));
        FeatureKey moved = std::move(copy);
        EXPECT_EQ(moved.str(), text.substr(text.size() / 2));
    }
    EXPECT_TRUE(FeatureKey().empty());
    EXPECT_EQ(FeatureKey("a"), FeatureKey("a"));
}

}  // namespace
}  // namespace mirel
