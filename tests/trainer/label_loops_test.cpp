#include "trainer/label_loops.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel::trainer {
namespace {

using testing::sameBits;

// Every size from one label to past two register blocks, against the plain
// loop: each output summed from 0.0 over the rows in order, with zeros of
// both signs among the terms.
TEST(LabelLoops, ProductByRowsMatchesThePlainSumBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (std::int32_t n = 1; n <= 53; ++n) {
        LabelMatrix matrix(n);
        std::vector<double> plain(static_cast<std::size_t>(n) * n);
        for (std::int32_t j = 0; j < n; ++j) {
            for (std::int32_t i = 0; i < n; ++i) {
                const double cell = (i + j) % 11 == 0 ? -0.0 : value(random);
                matrix.at(j, i) = cell;
                plain[static_cast<std::size_t>(j) * n + i] = cell;
            }
        }
        std::vector<double> in(static_cast<std::size_t>(n));
        for (double& x : in) x = value(random);
        in[0] = -0.0;

        std::vector<double> out(static_cast<std::size_t>(n) + 1, 42.0);
        productByRows(out.data(), matrix, in.data());
        for (std::int32_t i = 0; i < n; ++i) {
            double expected = 0.0;
            for (std::int32_t j = 0; j < n; ++j) expected += plain[static_cast<std::size_t>(j) * n + i] * in[j];
            EXPECT_TRUE(sameBits(out[i], expected))
                << "n " << n << " output " << i << ": " << out[i] << " vs " << expected;
        }
        EXPECT_EQ(out[n], 42.0) << "n " << n << ": written past the outputs";
    }
}

}  // namespace
}  // namespace mirel::trainer
