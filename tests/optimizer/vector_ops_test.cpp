/*
 * Checks dotProduct and addScaled with inputs whose results change if terms are added in another
 * order, an element is skipped or arithmetic runs when it should not. Comparisons are exact,
 * because the rounding of the dot product is itself under test. Lengths run from negative and zero
 * up to eleven.
 */
#include "optimizer/vector_ops.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace mirel::optimizer {
namespace {

// Near 1e16 the spacing of doubles is 2, so 1e16 + 1 rounds back to 1e16:
// any summation order other than strictly left to right changes these sums.
TEST(OptimizerVectorOps, DotProductSumsLeftToRight) {
    struct Case {
        const char* name;
        std::vector<double> a;
        double expected;
    };
    // In the six-term case the first 1 and the 1 after 1e16 are lost to rounding, -1e16 brings the
    // sum to 0 and the last two ones give 2; an exact sum would be 4.
    const std::vector<Case> cases = {
        {"empty", {}, 0.0},
        {"one head term, one block", {1.0, 1e16, 1.0, -1e16, 1.0, 1.0}, 2.0},
        {"only blocks", {1e16, 1.0, -1e16, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 7.0},
        {"four head terms", {1e16, 1.0, 1.0, -1e16, 1.0}, 1.0},
        {"eleven terms", {1.0, 1e16, 1.0, 1.0, 1.0, 1.0, -1e16, 3.0, 1.0, 1.0, 1.0}, 6.0},
    };
    for (const Case& c : cases) {
        const std::vector<double> ones(c.a.size(), 1.0);
        EXPECT_EQ(dotProduct(static_cast<int>(c.a.size()), c.a.data(), ones.data()), c.expected)
            << c.name;
        EXPECT_EQ(dotProduct(static_cast<int>(c.a.size()), ones.data(), c.a.data()), c.expected)
            << c.name;
    }
    const double a[2] = {3.0, 4.0};
    EXPECT_EQ(dotProduct(-3, a, a), 0.0);
}

TEST(OptimizerVectorOps, AddScaledUpdatesEveryElementOnce) {
    for (int n : {1, 3, 4, 7, 9}) {
        std::vector<double> x(n), y(n, 1.0);
        for (int i = 0; i < n; ++i) x[i] = i + 1.0;
        // An element left out would stay 1, and one updated twice would become 1 - (i + 1): at i =
        // 2 that is -2 instead of -0.5.
        addScaled(n, -0.5, x.data(), y.data());
        for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], 1.0 - 0.5 * (i + 1.0)) << "n " << n << ", i " << i;
    }
}

TEST(OptimizerVectorOps, AddScaledDoesNothingForZeroFactorOrNoElements) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero times NaN or infinity is NaN, so y keeps its values only if a zero factor skips the
    // arithmetic.
    const std::vector<double> x = {nan, inf, -inf, nan, 1.0};
    std::vector<double> y = {1.0, 2.0, 3.0, 4.0, 5.0};
    addScaled(5, 0.0, x.data(), y.data());
    EXPECT_EQ(y, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0}));
    addScaled(0, 2.0, x.data(), y.data());
    addScaled(-4, 2.0, x.data(), y.data());
    EXPECT_EQ(y, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0}));
}

}  // namespace
}  // namespace mirel::optimizer
