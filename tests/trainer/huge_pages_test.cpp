#include "trainer/huge_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace mirel::trainer {
namespace {

// Arrays on both sides of the 2 MB line, and one that grows across it, keep
// their values; a large one starts on a 2 MB boundary (unless the sanitizer
// keeps all on the heap).
TEST(LargeArray, KeepsItsValuesAcrossSizesAndGrowth) {
    constexpr std::size_t kHugePage = std::size_t{1} << 21;
    for (const std::size_t count : {std::size_t{1}, std::size_t{1000}, kHugePage / 8 - 1, kHugePage / 8,
                                    kHugePage / 8 * 3 + 7}) {
        SCOPED_TRACE(count);
        LargeArray<double> values(count, 0.5);
        for (std::size_t i = 0; i < count; i += 97) values[i] = static_cast<double>(i);
        values.resize(count * 2 + 1, -1.0);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(values[i], i % 97 == 0 ? static_cast<double>(i) : 0.5) << i;
        }
        EXPECT_EQ(values.back(), -1.0);
#if !defined(__SANITIZE_ADDRESS__)
        if (values.capacity() * sizeof(double) >= kHugePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % kHugePage, 0u);
        }
#endif
    }
}

}  // namespace
}  // namespace mirel::trainer
