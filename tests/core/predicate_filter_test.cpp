#include "core/predicate_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace mirel {
namespace {

// The filter passes every text of the dictionary, and of other texts only a
// few, at every table size from the smallest to the largest.
TEST(PredicateFilter, PassesEveryTextHeldAndFewOthers) {
    for (const int count : {0, 1, 300, 5000, 200000}) {
        SCOPED_TRACE(count);
        PredicateDictionary dictionary;
        for (int i = 0; i < count; ++i) dictionary.intern("w[0]=" + std::to_string(i));
        const PredicateFilter filter(dictionary);
        for (std::int32_t id = 0; id < dictionary.count(); ++id) {
            ASSERT_TRUE(filter.mayHold(PredicateDictionary::hashOf(dictionary.text(id)))) << dictionary.text(id);
        }
        int passed = 0;
        constexpr int kOthers = 100000;
        for (int i = 0; i < kOthers; ++i) {
            passed += filter.mayHold(PredicateDictionary::hashOf("w[1]=" + std::to_string(i))) ? 1 : 0;
        }
        EXPECT_LT(passed, kOthers / 20);
    }
}

}  // namespace
}  // namespace mirel
