#include "trainer/training_plot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirel::trainer {
namespace {

TEST(TrainingPlotAxis, EndsOnWholeTicksOfOneTwoOrFive) {
    struct Case {
        double low, high;
        Axis axis;
    };
    const Case cases[] = {
        {0, 1.27, {0, 1.4, 0.2}},
        {-71055.77, -227.29, {-80000, 0, 10000}},
        {62.7, 94.12, {60, 95, 5}},
        {0, 40, {0, 40, 10}},
        {0, 1, {0, 1, 0.2}},
        {5, 5, {4.4, 5.6, 0.2}},      // one value: widened around it
        {0, 0, {-0.6, 0.6, 0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " .. " + std::to_string(c.high));
        const Axis axis = niceAxis(c.low, c.high);
        EXPECT_NEAR(axis.low, c.axis.low, 1e-9);
        EXPECT_NEAR(axis.high, c.axis.high, 1e-9);
        EXPECT_NEAR(axis.step, c.axis.step, 1e-12);
    }
    // Over ranges of many sizes and places: the data lie inside, and 3 to 11 ticks show.
    for (double low : {-1e6, -7300.5, -3.3, 0.0, 0.004, 1.7, 88.0, 61234.0}) {
        for (double span : {1e-3, 0.37, 12.0, 980.0, 4.2e5}) {
            const Axis axis = niceAxis(low, low + span);
            // Within rounding: a value on a tick may sit a last bit outside.
            EXPECT_LE(axis.low, low + axis.step * 1e-6);
            EXPECT_GE(axis.high, low + span - axis.step * 1e-6);
            const double ticks = (axis.high - axis.low) / axis.step;
            EXPECT_NEAR(ticks, std::round(ticks), 1e-6);
            EXPECT_GE(std::round(ticks), 3);
            EXPECT_LE(std::round(ticks), 11);
        }
    }
}

}  // namespace
}  // namespace mirel::trainer
