// OWL-QN against oracles of its own: the optimality conditions of the L1
// problem, an independent coordinate-descent minimiser on tiny problems, the
// orthant of every trial point, and an exact resume from a saved state.
#include "optimizer/owlqn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/coordinate_descent.h"

namespace {

using mirel::optimizer::Owlqn;
using mirel::optimizer::OwlqnSettings;
using mirel::optimizer::OwlqnState;
using mirel::optimizer::OwlqnStatus;

// Smooth part: value at x, gradient into g.
using Smooth = std::function<double(const std::vector<double>& x, std::vector<double>& g)>;

// A small fixed pseudo-random source, so that every problem is the same on every machine.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    double uniform() {  // in [-1, 1)
        // Unsigned arithmetic wraps modulo 2^64 by definition, so the overflow is intended and the
        // sequence depends on the seed alone.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the top 53 bits, which a double holds exactly. Dividing by 2^52 gives
        // [0, 2) and subtracting 1 gives [-1, 1): a state of 0 maps to -1, a state of 2^63 to 0.
        return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    std::uint64_t state_;
};

// Mean logistic loss of `samples` random points in `features` dimensions,
// plus (mu/2)·‖x‖² (the elastic net's smooth part when mu > 0).
Smooth logisticProblem(int features, int samples, double mu, std::uint64_t seed) {
    // Features and label noise come from one stream, a sample at a time, so adding or reordering
    // draws changes the problem behind a given seed.
    Lcg random(seed);
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(samples));
    std::vector<double> labels(static_cast<std::size_t>(samples));
    for (int s = 0; s < samples; ++s) {
        auto& row = rows[static_cast<std::size_t>(s)];
        double score = 0.0;
        for (int j = 0; j < features; ++j) {
            row.push_back(random.uniform());
            score += row.back() * (j % 3 == 0 ? 2.0 : 0.1);  // a few strong features
        }
        // The noise shifts the score by at most 0.5 before its sign is taken, so samples near the
        // boundary can get the opposite label.
        labels[static_cast<std::size_t>(s)] = score + 0.5 * random.uniform() > 0 ? 1.0 : -1.0;
    }
    // Captured by value, because the returned function outlives these locals. The caller must pass
    // g already sized like x.
    return [rows, labels, mu](const std::vector<double>& x, std::vector<double>& g) {
        const double count = static_cast<double>(rows.size());
        double value = 0.0;
        for (std::size_t j = 0; j < x.size(); ++j) {
            // Assignment, not addition: this clears whatever the previous evaluation left in g
            // before the sample loop accumulates into it.
            g[j] = mu * x[j];
            value += 0.5 * mu * x[j] * x[j];
        }
        for (std::size_t s = 0; s < rows.size(); ++s) {
            double margin = 0.0;
            for (std::size_t j = 0; j < x.size(); ++j) margin += rows[s][j] * x[j];
            margin *= labels[s];
            value += std::log1p(std::exp(-margin)) / count;
            // The derivative of log(1 + exp(-m)) in m is -1 / (1 + exp(m)), and the label follows
            // from the chain rule. At margin 0 the weight is -label / 2, divided by the count. If
            // exp(margin) overflows to infinity the weight becomes 0, which is the right limit.
            const double weight = -labels[s] / (1.0 + std::exp(margin)) / count;
            for (std::size_t j = 0; j < x.size(); ++j) g[j] += weight * rows[s][j];
        }
        return value;
    };
}

// (1/2)·x'Ax - b'x with A = I + B'B/n for a random B: strongly convex.
Smooth quadraticProblem(int n, std::uint64_t seed) {
    Lcg random(seed);
    std::vector<double> B(static_cast<std::size_t>(n * n)), A(static_cast<std::size_t>(n * n)), b;
    for (double& entry : B) entry = random.uniform();
    for (int i = 0; i < n; ++i) {
        b.push_back(2.0 * random.uniform());
        for (int j = 0; j < n; ++j) {
            double sum = i == j ? 1.0 : 0.0;
            // Entry (i, j) of B'B is the product of columns i and j of the row-major B. A is
            // therefore symmetric with eigenvalues of at least 1, which makes the minimiser unique
            // and row - b the true gradient below.
            for (int k = 0; k < n; ++k) sum += B[static_cast<std::size_t>(k * n + i)] * B[static_cast<std::size_t>(k * n + j)] / n;
            A[static_cast<std::size_t>(i * n + j)] = sum;
        }
    }
    return [A, b, n](const std::vector<double>& x, std::vector<double>& g) {
        double value = 0.0;
        for (int i = 0; i < n; ++i) {
            double row = 0.0;
            for (int j = 0; j < n; ++j) row += A[static_cast<std::size_t>(i * n + j)] * x[static_cast<std::size_t>(j)];
            g[static_cast<std::size_t>(i)] = row - b[static_cast<std::size_t>(i)];
            // Summed over i this gives (1/2)·x'Ax - b'x from the row products already at hand. For
            // n = 1, A = 2, b = 1, x = 3: row is 6, the gradient 5 and the value 3 · (3 - 1) = 6.
            value += x[static_cast<std::size_t>(i)] * (0.5 * row - b[static_cast<std::size_t>(i)]);
        }
        return value;
    };
}

double l1Norm(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += std::fabs(v);
    return sum;
}

// The evaluation count includes the one made before the first iterate call. trialsInOrthant starts
// true and is only ever cleared, so one stray trial marks the whole run. If the call limit runs
// out, status stays at evaluate and the tests' check for convergence fails.
struct Outcome {
    OwlqnStatus status = OwlqnStatus::improperInput;
    std::vector<double> x;
    std::vector<double> g;  // smooth gradient at x
    int evaluations = 0;
    bool trialsInOrthant = true;
};

// Drives the minimiser from x until it stops, checking that every trial
// point lies in the orthant of its line search's start.
Outcome minimise(Owlqn& minimiser, const Smooth& f, std::vector<double> x, int maxCalls = 100000) {
    // Taken from the minimiser itself, so the penalty added to F cannot differ from the one it
    // works with.
    const double c1 = minimiser.settings().l1;
    Outcome run;
    run.g.assign(x.size(), 0.0);
    // F carries the L1 term but the gradient does not: iterate expects the full objective together
    // with the gradient of the smooth part alone.
    double F = f(x, run.g) + c1 * l1Norm(x);
    run.evaluations = 1;
    for (int call = 0; call < maxCalls; ++call) {
        run.status = minimiser.iterate(x.data(), F, run.g.data());
        if (run.status != OwlqnStatus::evaluate) break;
        const OwlqnState& state = minimiser.state();
        for (std::size_t i = 0; i < x.size(); ++i) {
            // A non-zero start fixes the sign of its coordinate. From a zero start the coordinate
            // may only move against the pseudo-gradient: with 0.3 there, orthant is -0.3 and a
            // trial of 0.1 gives a negative product. If both are 0 the coordinate has to stay at
            // 0. A trial of exactly 0 is accepted in each case.
            const double orthant = state.start[i] != 0.0 ? state.start[i] : -state.pseudoGradient[i];
            if (x[i] * orthant < 0.0 || (orthant == 0.0 && x[i] != 0.0)) run.trialsInOrthant = false;
        }
        F = f(x, run.g) + c1 * l1Norm(x);
        ++run.evaluations;
    }
    run.x = x;
    return run;
}

// Independent minimiser: coordinate descent, sweeping until nothing moves.
std::vector<double> coordinateDescent(const Smooth& f, std::size_t n, double c1) {
    std::vector<double> g(n);
    // Each partial derivative costs a full evaluation and overwrites the shared g, which is
    // affordable only because the problems are tiny.
    const auto partial = [&](const std::vector<double>& x, std::size_t i) {
        f(x, g);
        return g[i];
    };
    return mirel::testing::l1CoordinateDescent(n, c1, partial, {20000, 200, 1e-13});
}

// n must equal the dimension given to the function inside make, since it sizes both the minimiser
// and the starting point.
struct Problem {
    std::string name;
    std::function<Smooth()> make;
    std::size_t n;
    double c1;
};

// The logistic pair and the quadratic pair each repeat one seed, so only the L1 weight differs
// within a pair. Each smooth part is strongly convex, so there is a single minimiser and weights
// can be compared one by one.
std::vector<Problem> tinyProblems() {
    return {
        {"logistic, no L1", [] { return logisticProblem(4, 30, 0.5, 1); }, 4, 0.0},
        {"logistic, some weights zero", [] { return logisticProblem(4, 30, 0.5, 1); }, 4, 0.05},
        {"elastic net, most weights zero", [] { return logisticProblem(6, 40, 0.2, 7); }, 6, 0.15},
        {"quadratic, moderate L1", [] { return quadraticProblem(5, 3); }, 5, 0.3},
        {"quadratic, strong L1", [] { return quadraticProblem(5, 3); }, 5, 1.2},
    };
}

TEST(Owlqn, AgreesWithCoordinateDescentOnTinyProblems) {
    for (const Problem& problem : tinyProblems()) {
        SCOPED_TRACE(problem.name);
        const Smooth f = problem.make();
        Owlqn minimiser(static_cast<int>(problem.n), OwlqnSettings{5, problem.c1, 1e-8});
        const Outcome run = minimise(minimiser, f, std::vector<double>(problem.n, 0.0));
        ASSERT_EQ(run.status, OwlqnStatus::converged);
        EXPECT_TRUE(run.trialsInOrthant);
        const std::vector<double> expected = coordinateDescent(f, problem.n, problem.c1);
        int zeros = 0;
        for (std::size_t i = 0; i < problem.n; ++i) {
            EXPECT_NEAR(run.x[i], expected[i], 1e-6) << "weight " << i;
            // A weight the oracle puts at 0 is exactly 0, not near it.
            if (expected[i] == 0.0) {
                EXPECT_EQ(run.x[i], 0.0) << "weight " << i;
            }
            zeros += expected[i] == 0.0;
        }
        // Makes sure the exact-zero check above was really exercised. Without L1 no zero weights
        // are expected.
        if (problem.c1 > 0.0) {
            EXPECT_GT(zeros, 0);
        }
    }
}

// At the optimum of f + C1·‖x‖₁: for every non-zero weight ∂f/∂x + C1·sign(x)
// vanishes, for every zero weight |∂f/∂x| <= C1.
TEST(Owlqn, MeetsTheOptimalityConditionsOnRandomProblems) {
    for (std::uint64_t seed = 11; seed < 17; ++seed) {
        for (double c1 : {0.01, 0.05, 0.2}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", C1 " + std::to_string(c1));
            // Even seeds have no quadratic term, odd seeds add a small one, so both plain L1 and
            // the elastic net are covered.
            const Smooth f = logisticProblem(30, 60, seed % 2 == 0 ? 0.0 : 0.05, seed);
            Owlqn minimiser(30, OwlqnSettings{7, c1, 1e-8});
            std::vector<double> start(30);
            Lcg random(seed);
            // Starting away from 0 means that zero weights in the result have to be reached by the
            // search, not merely kept from the start.
            for (double& v : start) v = random.uniform();
            const Outcome run = minimise(minimiser, f, start);
            ASSERT_EQ(run.status, OwlqnStatus::converged);
            EXPECT_TRUE(run.trialsInOrthant);
            int zeros = 0;
            for (std::size_t i = 0; i < run.x.size(); ++i) {
                if (run.x[i] != 0.0) {
                    EXPECT_NEAR(run.g[i] + std::copysign(c1, run.x[i]), 0.0, 1e-6) << "weight " << i;
                } else {
                    // The bound is an inequality, so it gets only a rounding allowance, far
                    // tighter than the 1e-6 granted to the equation for non-zero weights.
                    EXPECT_LE(std::fabs(run.g[i]), c1 + 1e-12) << "weight " << i;
                    ++zeros;
                }
            }
            // At C1 = 0.01 the penalty may be too weak to zero a weight, so nothing is demanded
            // there.
            if (c1 >= 0.05) {
                EXPECT_GT(zeros, 0);
            }
        }
    }
}

TEST(Owlqn, StopsAtOnceWhenZeroIsOptimal) {
    // |∂f/∂x| at 0 is below C1 in every coordinate: 0 is the optimum, reached
    // without a trial.
    const Smooth f = quadraticProblem(5, 3);
    // The gradient at 0 is -b, whose entries lie within [-2, 2], well below this C1 of 10.
    Owlqn minimiser(5, OwlqnSettings{5, 10.0, 1e-9});
    const Outcome run = minimise(minimiser, f, std::vector<double>(5, 0.0));
    EXPECT_EQ(run.status, OwlqnStatus::converged);
    EXPECT_EQ(run.evaluations, 1);
    EXPECT_EQ(run.x, std::vector<double>(5, 0.0));
}

TEST(Owlqn, BacktracksFromPointsWhereTheObjectiveIsNotANumber) {
    // The logistic problem, undefined outside a box that holds the optimum
    // but not the first trial.
    const Smooth inner = logisticProblem(4, 30, 0.5, 1);
    const Smooth boxed = [&](const std::vector<double>& x, std::vector<double>& g) {
        for (double v : x) {
            // Returns before g is written, so the minimiser is handed the gradient of an earlier
            // point along with the NaN and must not rely on it.
            if (std::fabs(v) > 0.4) return std::numeric_limits<double>::quiet_NaN();
        }
        return inner(x, g);
    };
    Owlqn plain(4, OwlqnSettings{5, 0.05, 1e-9});
    const Outcome expected = minimise(plain, inner, std::vector<double>(4, 0.0));
    Owlqn minimiser(4, OwlqnSettings{5, 0.05, 1e-9, 1e-4, 0.1});
    const Outcome run = minimise(minimiser, boxed, std::vector<double>(4, 0.0));
    ASSERT_EQ(run.status, OwlqnStatus::converged);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(run.x[i], expected.x[i], 1e-6);
}

TEST(Owlqn, ResumesBitForBitFromASavedState) {
    const Smooth f = logisticProblem(30, 60, 0.05, 5);
    const OwlqnSettings settings{7, 0.02, 1e-8};
    Owlqn whole(30, settings);
    const Outcome expected = minimise(whole, f, std::vector<double>(30, 0.0));
    ASSERT_EQ(expected.status, OwlqnStatus::converged);

    // Stop after 12 calls, carry the state and the point to a new minimiser.
    Owlqn first(30, settings);
    std::vector<double> x(30, 0.0), g(30);
    double F = f(x, g) + settings.l1 * l1Norm(x);
    for (int call = 0; call < 12; ++call) {
        // The run has to last beyond these 12 calls. After the loop x, F and g belong to a trial
        // that has been evaluated but not yet handed back, which is exactly what the next iterate
        // call needs.
        ASSERT_EQ(first.iterate(x.data(), F, g.data()), OwlqnStatus::evaluate);
        F = f(x, g) + settings.l1 * l1Norm(x);
    }
    const OwlqnState saved = first.state();
    Owlqn second(30, settings);
    ASSERT_TRUE(second.restore(saved));
    OwlqnStatus status = OwlqnStatus::evaluate;
    // One evaluation at the start plus one after each of the 12 calls.
    int evaluations = 13;
    while (status == OwlqnStatus::evaluate) {
        status = second.iterate(x.data(), F, g.data());
        if (status == OwlqnStatus::evaluate) {
            F = f(x, g) + settings.l1 * l1Norm(x);
            ++evaluations;
        }
    }
    EXPECT_EQ(status, OwlqnStatus::converged);
    EXPECT_EQ(evaluations, expected.evaluations);
    EXPECT_EQ(x, expected.x);  // exact: the same arithmetic in the same order

    OwlqnState wrongSize = saved;
    // One entry short of the 30 variables, which restore must refuse.
    wrongSize.direction.pop_back();
    EXPECT_FALSE(second.restore(wrongSize));
}

TEST(Owlqn, RefusesImproperInput) {
    struct Case {
        const char* name;
        int n;
        OwlqnSettings settings;
    };
    const Case cases[] = {
        {"no variables", 0, {5, 0.1, 1e-5}},
        {"no memory", 3, {0, 0.1, 1e-5}},
        {"negative C1", 3, {5, -0.1, 1e-5}},
        {"C1 not a number", 3, {5, std::numeric_limits<double>::quiet_NaN(), 1e-5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Construction accepts the bad values; the refusal is reported by iterate, which must
        // leave x as it was. The arrays hold 3 entries even when n is 0.
        Owlqn minimiser(c.n, c.settings);
        std::vector<double> x(3, 1.0), g(3, 1.0);
        EXPECT_EQ(minimiser.iterate(x.data(), 1.0, g.data()), OwlqnStatus::improperInput);
        EXPECT_EQ(x, std::vector<double>(3, 1.0));
    }
}

}  // namespace
