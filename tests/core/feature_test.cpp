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

}  // namespace
}  // namespace mirel
