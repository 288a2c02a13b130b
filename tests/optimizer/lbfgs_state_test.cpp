// The minimiser's saved state: a fresh object given the state, X, IFLAG,
// diagonal and work left after any call continues exactly as the original.
#include "optimizer/lbfgs.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "tests/optimizer/rosenbrock.h"
#include "tests/support/test_support.h"

namespace mirel::optimizer {
namespace {

using mirel::testing::rosenbrock;
using mirel::testing::sameBits;
using Vector = std::vector<double>;

constexpr int kN = 20;
constexpr int kM = 3;
// Error messages are not written: unrestored objects fail on purpose.
const OptimizerSettings kQuiet{6, 0};

// What the caller keeps between calls, besides the object.
struct Caller {
    Vector x = Vector(kN);
    Vector g = Vector(kN);
    Vector diagonal = Vector(kN, 0.0);
    Vector work = Vector(workSize(kN, kM), 0.0);
    double f = 0.0;
    int IFLAG = 0;
};

// One call of LBFGS, then the evaluation it asks for.
void step(Lbfgs& optimizer, Caller& caller) {
    const int printControl[2] = {-1, 0};
    optimizer.LBFGS(kN, kM, caller.x.data(), caller.f, caller.g.data(), 0, caller.diagonal.data(),
                    printControl, 1e-5, 1e-16, caller.work.data(), caller.IFLAG);
    if (caller.IFLAG == lbfgs_flag::evaluate) caller.f = rosenbrock(caller.x, caller.g);
}

Caller startingPoint() {
    Caller caller;
    for (int i = 0; i < kN; ++i) caller.x[i] = i % 2 == 0 ? -1.2 : 1.0;
    caller.f = rosenbrock(caller.x, caller.g);
    return caller;
}

// The points of every call until the minimiser stops.
std::vector<Vector> trajectory(Lbfgs& optimizer, Caller caller) {
    std::vector<Vector> points;
    do {
        step(optimizer, caller);
        points.push_back(caller.x);
    } while (caller.IFLAG == lbfgs_flag::evaluate && points.size() < 10000);
    return points;
}

TEST(OptimizerLbfgsState, RestoredAfterAnyCallContinuesBitForBit) {
    Lbfgs reference(kQuiet);
    const std::vector<Vector> expected = trajectory(reference, startingPoint());
    ASSERT_GT(expected.size(), 30u);

    int insideLineSearch = 0;
    for (std::size_t calls = 1; calls < expected.size(); ++calls) {
        Lbfgs original(kQuiet);
        Caller caller = startingPoint();
        for (std::size_t i = 0; i < calls; ++i) step(original, caller);
        const LbfgsState saved = original.state();
        if (saved.lineSearchEvaluations > 0 && insideLineSearch++ == 0) {
            // Without the state, the same caller arrays do not give the same run.
            Lbfgs fresh(kQuiet);
            const std::vector<Vector> unrestored = trajectory(fresh, caller);
            EXPECT_FALSE(unrestored.size() == expected.size() - calls &&
                         std::equal(unrestored.begin(), unrestored.end(),
                                    expected.begin() + calls,
                                    [](const Vector& a, const Vector& b) { return sameBits(a, b); }));
        }

        // A fresh object over caller arrays copied away and back, its own
        // members first filled by an unrelated minimisation.
        Lbfgs resumed(kQuiet);
        Caller other = startingPoint();
        for (double& value : other.x) value += 0.5;
        trajectory(resumed, other);
        resumed.restore(saved);
        const Caller copy = caller;
        std::vector<Vector> rest = trajectory(resumed, copy);
        rest.insert(rest.begin(), expected.begin(), expected.begin() + calls);
        ASSERT_EQ(rest.size(), expected.size()) << "after call " << calls;
        for (std::size_t i = calls; i < expected.size(); ++i) {
            ASSERT_TRUE(sameBits(rest[i], expected[i])) << "after call " << calls << ", call " << i + 1;
        }
    }
    // Snapshots between the trials of one line search were among them.
    EXPECT_GT(insideLineSearch, 0);
}

}  // namespace
}  // namespace mirel::optimizer
