// The safeguarded step on fitted functions whose minimisers are known in
// closed form, and MCSRCH's reverse-communication protocol on one variable.
#include "optimizer/line_search.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace mirel::optimizer {
namespace {

using mirel::testing::StdoutCapture;

using End = IntervalEnd;

struct Update {
    End best, other;
    double step;
    bool bracketed;
    int stepInfo;
};

// Calls safeguardedStep on (best, other, trial) within [low, high].
Update safeguard(End best, End other, End trial, bool bracketed, double low, double high) {
    const int stepInfo = safeguardedStep(best, other, trial, bracketed, low, high);
    return {best, other, trial.step, bracketed, stepInfo};
}

// phi(t) = t³/3 - t: phi(0) = 0, phi'(0) = -1; phi(3) = 6, phi'(3) = 8. The
// cubic fit is phi itself (minimiser 1), the quadratic through phi(0),
// phi'(0), phi(3) is t² - t (minimiser 1/2), which is nearer 0, so the new
// step is halfway between them.
TEST(OptimizerSafeguardedStep, HigherValueBracketsAndTakesCubicOrQuadratic) {
    const Update u = safeguard({0.0, 0.0, -1.0}, {0.0, 0.0, -1.0}, {3.0, 6.0, 8.0}, false, 0.0,
                               15.0);
    EXPECT_EQ(u.stepInfo, 1);
    EXPECT_TRUE(u.bracketed);
    EXPECT_EQ(u.step, 0.75);
    EXPECT_EQ(u.best.step, 0.0);
    EXPECT_EQ(u.other.step, 3.0);
    EXPECT_EQ(u.other.value, 6.0);
    EXPECT_EQ(u.other.slope, 8.0);
}

// phi(t) = t²/4 - t (minimiser 2): phi(3) = -0.75, phi'(3) = 0.5, the slope
// has changed sign. Cubic and secant both give 2; the old best end becomes
// the other end and the trial the best.
TEST(OptimizerSafeguardedStep, SlopeSignChangeBracketsAtTheSecant) {
    const Update u = safeguard({0.0, 0.0, -1.0}, {0.0, 0.0, -1.0}, {3.0, -0.75, 0.5}, false, 0.0,
                               15.0);
    EXPECT_EQ(u.stepInfo, 2);
    EXPECT_TRUE(u.bracketed);
    EXPECT_EQ(u.step, 2.0);
    EXPECT_EQ(u.best.step, 3.0);
    EXPECT_EQ(u.best.value, -0.75);
    EXPECT_EQ(u.other.step, 0.0);
    EXPECT_EQ(u.other.slope, -1.0);
}

// phi(t) = t²/4 - t again, trial at 1 (value -0.75, slope -0.5: smaller in
// magnitude, same sign). The fit points to 2, but with the other end at 2.5
// a bracketed step stays within best + 0.66·(other - best), the factor being
// single precision 0.66: 1 + 1.5 · 0.660000026226043701171875.
TEST(OptimizerSafeguardedStep, SmallerSlopeIsHeldWithinSinglePrecisionFraction) {
    const Update far = safeguard({0.0, 0.0, -1.0}, {10.0, 5.0, 4.0}, {1.0, -0.75, -0.5}, true,
                                 0.0, 10.0);
    EXPECT_EQ(far.stepInfo, 3);
    EXPECT_EQ(far.step, 2.0);
    EXPECT_EQ(far.best.step, 1.0);
    EXPECT_EQ(far.other.step, 10.0);

    const Update near = safeguard({0.0, 0.0, -1.0}, {2.5, 5.0, 4.0}, {1.0, -0.75, -0.5}, true,
                                  0.0, 2.5);
    EXPECT_EQ(near.stepInfo, 3);
    EXPECT_EQ(near.step, 1.0 + 1.5 * 0.660000026226043701171875);
    EXPECT_NE(near.step, 1.0 + 1.5 * 0.66);
}

TEST(OptimizerSafeguardedStep, RejectedInputsChangeNothing) {
    struct Case {
        const char* name;
        End best, other, trial;
        bool bracketed;
        double low, high;
    };
    const std::vector<Case> cases = {
        {"trial outside the bracket", {0.0, 0.0, -1.0}, {2.0, 1.0, 1.0}, {3.0, 0.5, 0.5}, true,
         0.0, 2.0},
        {"trial on a bracket end", {0.0, 0.0, -1.0}, {2.0, 1.0, 1.0}, {2.0, 0.5, 0.5}, true, 0.0,
         2.0},
        {"best slope points away from the trial", {0.0, 0.0, 1.0}, {0.0, 0.0, 1.0},
         {1.0, 0.5, 0.5}, false, 0.0, 5.0},
        {"empty range", {0.0, 0.0, -1.0}, {0.0, 0.0, -1.0}, {1.0, 0.5, 0.5}, false, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        const Update u = safeguard(c.best, c.other, c.trial, c.bracketed, c.low, c.high);
        EXPECT_EQ(u.stepInfo, 0) << c.name;
        EXPECT_EQ(u.step, c.trial.step) << c.name;
        EXPECT_EQ(u.bracketed, c.bracketed) << c.name;
        EXPECT_EQ(u.best.step, c.best.step) << c.name;
        EXPECT_EQ(u.best.value, c.best.value) << c.name;
        EXPECT_EQ(u.other.step, c.other.step) << c.name;
        EXPECT_EQ(u.other.slope, c.other.slope) << c.name;
    }
}

// One variable, start 0, direction S = 1.
struct Search {
    OptimizerSettings settings;
    LineSearch lineSearch;
    double x = 0.0, f = 0.0, g = 0.0, s = 1.0, start = 0.0;
    int info = 0, evaluations = 0;

    void call(double& step, double functionTolerance = 1e-4, double stepTolerance = 1e-16,
              int maxEvaluations = 20) {
        lineSearch.MCSRCH(settings, 1, &x, f, &g, &s, step, functionTolerance, stepTolerance,
                          maxEvaluations, info, evaluations, &start);
    }
};

TEST(OptimizerMcsrch, RejectedInputsReturnSilentlyWithInfoZero) {
    struct Case {
        const char* name;
        double step, functionTolerance, stepTolerance;
        int maxEvaluations;
        OptimizerSettings settings;
    };
    const std::vector<Case> cases = {
        {"zero step", 0.0, 1e-4, 1e-16, 20, {}},
        {"negative step", -1.0, 1e-4, 1e-16, 20, {}},
        {"negative function tolerance", 1.0, -1e-4, 1e-16, 20, {}},
        {"negative step tolerance", 1.0, 1e-4, -1e-16, 20, {}},
        {"no evaluations allowed", 1.0, 1e-4, 1e-16, 0, {}},
        {"negative GTOL", 1.0, 1e-4, 1e-16, 20, {6, 6, -0.1, 1e-20, 1e20}},
        {"negative minStep", 1.0, 1e-4, 1e-16, 20, {6, 6, 0.9, -1.0, 1e20}},
        {"maxStep below minStep", 1.0, 1e-4, 1e-16, 20, {6, 6, 0.9, 2.0, 1.0}},
    };
    for (const Case& c : cases) {
        Search search;
        search.settings = c.settings;
        search.x = 5.0;
        search.g = -1.0;
        double step = c.step;
        StdoutCapture capture;
        search.call(step, c.functionTolerance, c.stepTolerance, c.maxEvaluations);
        EXPECT_EQ(capture.text(), "") << c.name;
        EXPECT_EQ(search.info, 0) << c.name;
        EXPECT_EQ(search.x, 5.0) << c.name;
    }
}

TEST(OptimizerMcsrch, FirstTrialIsClippedIntoTheStepRange) {
    struct Case {
        double step, expected;
    };
    for (const Case& c : std::vector<Case>{{1e30, 1e20}, {1e-30, 1e-20}, {0.25, 0.25}}) {
        Search search;
        search.x = 1.0;
        search.start = 99.0;
        search.g = -2.0;
        double step = c.step;
        search.call(step);
        EXPECT_EQ(search.info, -1) << c.step;
        EXPECT_EQ(step, c.expected) << c.step;
        EXPECT_EQ(search.x, 1.0 + c.expected) << c.step;
        EXPECT_EQ(search.start, 1.0) << c.step;
    }
}

// F(x) = -x falls with slope -1 everywhere: sufficient decrease always holds,
// the curvature condition never does, so the search extrapolates to
// step + 4·(step - best) each time (1, 5, 21, 85, ...) until it reaches
// maxStep, where it stops with INFO 5.
TEST(OptimizerMcsrch, ExtrapolatesByFourUntilTheLargestStep) {
    Search search;
    search.f = 0.0;
    search.g = -1.0;
    double step = 1.0;
    std::vector<double> trials;
    search.call(step, 1e-4, 1e-16, 40);
    while (search.info == -1) {
        trials.push_back(step);
        search.f = -search.x;
        search.g = -1.0;
        search.call(step, 1e-4, 1e-16, 40);
    }
    EXPECT_EQ(search.info, 5);
    EXPECT_EQ(step, 1e20);
    ASSERT_GE(trials.size(), 5u);
    double expected = 1.0;
    for (std::size_t k = 0; k + 1 < trials.size(); ++k) {
        EXPECT_EQ(trials[k], expected) << "trial " << k + 1;
        expected = expected + 4.0 * (expected - (k == 0 ? 0.0 : trials[k - 1]));
    }
    EXPECT_EQ(trials.back(), 1e20);
    EXPECT_EQ(search.evaluations, static_cast<int>(trials.size()));
}

TEST(OptimizerMcsrch, NonDescentDirectionWritesItsMessage) {
    for (double slope : {0.0, 2.0}) {
        Search search;
        search.g = slope;
        double step = 1.0;
        StdoutCapture capture;
        search.call(step);
        EXPECT_EQ(capture.text(), "\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\n")
            << slope;
        EXPECT_EQ(search.info, 0) << slope;
    }
}

}  // namespace
}  // namespace mirel::optimizer
