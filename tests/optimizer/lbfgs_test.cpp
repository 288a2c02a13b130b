// The minimiser on functions with known minima, checked from the outside:
// the final point, the convergence test, the strong Wolfe conditions of every
// accepted step, and the directions against a dense BFGS update.
#include "optimizer/lbfgs.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/optimizer/minimisation_driver.h"
#include "tests/optimizer/rosenbrock.h"
#include "tests/support/test_support.h"

namespace mirel::optimizer {
namespace {

using mirel::testing::DriverOptions;
using mirel::testing::Minimisation;
using mirel::testing::Objective;
using mirel::testing::rosenbrock;
using mirel::testing::StdoutCapture;

using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;

// The length of `a` sets the range, so `b` must have at least as many elements. Empty vectors give
// 0.
double dot(const Vector& a, const Vector& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// As in `dot`, `b` must not be shorter than `a`.
Vector difference(const Vector& a, const Vector& b) {
    Vector d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return d;
}

// f(x) = 1/2 (x - t)ᵀ A (x - t): minimum 0 at t.
Objective quadratic(Matrix A, Vector t) {
    // A and t are copied into the closure, so the objective remains usable after the arguments are
    // gone.
    return [A, t](const Vector& x, Vector& g) {
        const Vector d = difference(x, t);
        double f = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The gradient is A (x - t) only for a symmetric A, so callers must pass one. `g` must
            // already have the size of x, since it is filled by index.
            g[i] = dot(A[i], d);
            f += 0.5 * d[i] * g[i];
        }
        return f;
    };
}

// Tridiagonal (-1, 4, -1): symmetric and strictly diagonally dominant.
Matrix tridiagonal(int n) {
    // With 4 on the diagonal and at most two entries of -1 beside it, the eigenvalues lie between
    // 2 and 6. The quadratic built on this matrix therefore has exactly one minimum, at its
    // target.
    Matrix A(n, Vector(n, 0.0));
    for (int i = 0; i < n; ++i) {
        A[i][i] = 4.0;
        if (i > 0) A[i][i - 1] = -1.0;
        if (i + 1 < n) A[i][i + 1] = -1.0;
    }
    return A;
}

Vector alternating(int n, double even, double odd) {
    Vector x(n);
    // Counting starts at 0, so the first variable gets `even`.
    for (int i = 0; i < n; ++i) x[i] = i % 2 == 0 ? even : odd;
    return x;
}

// Strong Wolfe conditions on the displacement d = end - start, with the
// tolerances the minimiser uses (sufficient decrease 1e-4, curvature GTOL 0.9).
void expectStrongWolfe(const Minimisation& run, const std::string& name) {
    for (std::size_t k = 0; k < run.accepted.size(); ++k) {
        const auto& step = run.accepted[k];
        // The step length is not needed. If d is the step times the search direction, both slopes
        // carry the same factor: it cancels in the curvature condition and is already contained in
        // the decrease term.
        const Vector d = difference(step.end.x, step.start.x);
        const double initialSlope = dot(step.start.g, d);
        const double finalSlope = dot(step.end.g, d);
        // Near a minimum the required decrease can be smaller than the rounding error of f, so a
        // relative allowance is added. The 1e-300 keeps it above zero when the starting value is
        // 0.
        const double slack = 1e-12 * (std::abs(step.start.f) + 1e-300);
        // The two conditions below make sense only for a descent direction, so a slope that is not
        // negative ends the helper at once. It does not end the test that called it.
        ASSERT_LT(initialSlope, 0.0) << name << ", iteration " << k + 1;
        EXPECT_LE(step.end.f, step.start.f + 1e-4 * initialSlope + slack)
            << name << ", iteration " << k + 1;
        EXPECT_LE(std::abs(finalSlope), 0.9 * std::abs(initialSlope) * (1.0 + 1e-9))
            << name << ", iteration " << k + 1;
    }
}

TEST(OptimizerLbfgs, FindsKnownMinimaThroughStrongWolfeSteps) {
    struct Case {
        std::string name;
        Objective objective;
        Vector start;
        Vector minimum;
        int M;
        double tolerance;
    };
    // The targets run from -2.0 to 2.9 in steps of 0.1, so each variable has a different minimum.
    Vector targets50(50);
    for (int i = 0; i < 50; ++i) targets50[i] = 0.1 * i - 2.0;
    // The same 50-variable quadratic runs with M 1 and M 7, so both a minimal and a longer memory
    // must reach the same point. In the first case M exceeds the number of variables, and the last
    // case is the one that is not quadratic.
    const std::vector<Case> cases = {
        {"quadratic, 2 variables", quadratic({{3.0, 1.0}, {1.0, 2.0}}, {0.2, 0.4}), {5.0, -7.0},
         {0.2, 0.4}, 5, 1e-5},
        {"quadratic, 50 variables, M 1", quadratic(tridiagonal(50), targets50), Vector(50, 1.0),
         targets50, 1, 1e-5},
        {"quadratic, 50 variables, M 7", quadratic(tridiagonal(50), targets50), Vector(50, 1.0),
         targets50, 7, 1e-5},
        {"extended Rosenbrock, 100 variables", rosenbrock, alternating(100, -1.2, 1.0),
         Vector(100, 1.0), 5, 1e-4},
    };
    for (const Case& c : cases) {
        Lbfgs optimizer;
        DriverOptions options;
        options.M = c.M;
        options.eps = 1e-6;
        const Minimisation run = mirel::testing::minimise(optimizer, c.objective, c.start, options);
        ASSERT_EQ(run.IFLAG, lbfgs_flag::converged) << c.name;
        for (std::size_t i = 0; i < c.minimum.size(); ++i) {
            EXPECT_NEAR(run.last.x[i], c.minimum[i], c.tolerance) << c.name << ", x[" << i << "]";
        }
        const double gnorm = std::sqrt(dot(run.last.g, run.last.g));
        // The gradient is measured relative to the size of x, but never against less than 1. At
        // the Rosenbrock minimum, 100 ones have norm 10, so a gradient norm of up to 1e-5 passes
        // with eps 1e-6; that is why the point itself gets a wider tolerance there.
        const double xnorm = std::max(1.0, std::sqrt(dot(run.last.x, run.last.x)));
        EXPECT_LE(gnorm / xnorm, options.eps) << c.name;
        // The optimizer's own counters must agree with what the driver saw from outside, one
        // evaluation per objective call and one iteration per accepted step.
        EXPECT_EQ(optimizer.evaluationCount(), run.evaluations) << c.name;
        EXPECT_EQ(optimizer.iteration(), static_cast<int>(run.accepted.size())) << c.name;
        expectStrongWolfe(run, c.name);
    }
}

// Dense inverse-Hessian approximation from the last M pairs:
// H0 = (sᵀy / yᵀy of the newest pair) I, then for each pair oldest to newest
// H ← (I - ρ s yᵀ) H (I - ρ y sᵀ) + ρ s sᵀ with ρ = 1 / yᵀs.
Vector denseBfgsDirection(const std::vector<Vector>& s, const std::vector<Vector>& y,
                          const Vector& g) {
    // `s` and `y` must be equally long and not empty, ordered oldest to newest, since `back()`
    // supplies the scaling. The triple loops cost n³ for each pair, which is fine for a handful of
    // variables.
    const std::size_t n = g.size();
    const Vector& sNew = s.back();
    const Vector& yNew = y.back();
    const double gamma = dot(yNew, sNew) / dot(yNew, yNew);
    Matrix H(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) H[i][i] = gamma;
    for (std::size_t k = 0; k < s.size(); ++k) {
        // This needs yᵀs above zero. The pairs come from a quadratic with positive curvature, and
        // the strong Wolfe curvature condition ensures it too: the final slope is at most 0.9
        // times as steep as the initial one, so their difference is positive.
        const double rho = 1.0 / dot(y[k], s[k]);
        Matrix V(n, Vector(n, 0.0));  // V = I - ρ y sᵀ
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) V[i][j] = (i == j ? 1.0 : 0.0) - rho * y[k][i] * s[k][j];
        // The product is formed in two stages, first H V and then Vᵀ (H V), so that H stays
        // unchanged until the whole update is ready.
        Matrix HV(n, Vector(n, 0.0));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t l = 0; l < n; ++l) HV[i][j] += H[i][l] * V[l][j];
        Matrix next(n, Vector(n, 0.0));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                // V is read with its indices swapped, which gives the transposed left factor I - ρ
                // s yᵀ.
                for (std::size_t l = 0; l < n; ++l) next[i][j] += V[l][i] * HV[l][j];
                // This term makes the new matrix map y to s: V y is zero because ρ yᵀs = 1, so
                // only ρ s (sᵀy) = s is left.
                next[i][j] += rho * s[k][i] * s[k][j];
            }
        H = next;
    }
    Vector d(n);
    // The minus sign turns the approximate Newton step into a descent direction.
    for (std::size_t i = 0; i < n; ++i) d[i] = -dot(H[i], g);
    return d;
}

TEST(OptimizerLbfgs, DirectionsMatchDenseBfgsUpdateOfTheNewestPairs) {
    const Matrix A = {{6.0, 1.0, 0.5, 0.0, 0.2},
                      {1.0, 5.0, 1.0, 0.3, 0.0},
                      {0.5, 1.0, 4.0, 1.0, 0.1},
                      {0.0, 0.3, 1.0, 3.0, 0.7},
                      {0.2, 0.0, 0.1, 0.7, 1.0}};
    // Small memories on five variables make the optimizer discard old pairs well before it
    // converges, so the replacement of the oldest pair is tested as well as the update.
    for (int M : {1, 2, 3}) {
        Lbfgs optimizer;
        DriverOptions options;
        options.M = M;
        // A tight tolerance makes the run long enough to leave several directions to compare.
        options.eps = 1e-10;
        const Minimisation run = mirel::testing::minimise(
            optimizer, quadratic(A, {1.0, -2.0, 3.0, -4.0, 5.0}), {0.0, 0.0, 0.0, 0.0, 0.0},
            options);
        ASSERT_EQ(run.IFLAG, lbfgs_flag::converged) << "M " << M;
        ASSERT_GT(run.accepted.size(), static_cast<std::size_t>(M + 2)) << "M " << M;
        std::vector<Vector> s, y;
        int checked = 0;
        for (const auto& step : run.accepted) {
            s.push_back(difference(step.end.x, step.start.x));
            y.push_back(difference(step.end.g, step.start.g));
            // Step M + 1 is the first to push a pair out. Dropping the front of both lists keeps s
            // and y matched and in order from oldest to newest, as the dense update requires.
            if (static_cast<int>(s.size()) > M) {
                s.erase(s.begin());
                y.erase(y.begin());
            }
            // Without a recorded displacement there is nothing to compare. The pair has been added
            // already, so later comparisons still see the full window.
            if (step.nextTrialDisplacement.empty()) continue;
            // The direction is taken at the end of the accepted step, where the next iteration
            // begins. Comparing it directly with the displacement of the next trial relies on that
            // trial using step length 1.
            const Vector expected = denseBfgsDirection(s, y, step.end.g);
            const double scale = std::sqrt(dot(expected, expected));
            // Near the minimum X - x loses the direction's digits to cancellation.
            if (scale < 1e-4 * std::max(1.0, std::sqrt(dot(step.end.x, step.end.x)))) break;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_NEAR(step.nextTrialDisplacement[i], expected[i], 1e-7 * scale)
                    << "M " << M << ", after iteration " << checked + 1 << ", element " << i;
            }
            ++checked;
        }
        // The loop may stop early, so this guards against a test that checks nothing. At least M +
        // 2 comparisons are required and at most M of them come before a pair is dropped, so at
        // least two use a window that has moved.
        EXPECT_GT(checked, M + 1) << "M " << M;
    }
}

TEST(OptimizerLbfgs, SecondMinimisationRepeatsTheFirstBitForBit) {
    const Vector start = alternating(20, -1.2, 1.0);
    DriverOptions options;
    options.M = 3;
    // NaN spreads through arithmetic, so a work element read before it is written would spoil the
    // run instead of passing as a plausible zero.
    options.workFill = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> work;
    Lbfgs optimizer;
    Minimisation first =
        mirel::testing::minimise(optimizer, rosenbrock, start, options, &work);
    ASSERT_EQ(first.IFLAG, lbfgs_flag::converged);

    // The same object, started again with IFLAG 0 on the work array the first run left.
    options.keepWork = true;
    Minimisation second =
        mirel::testing::minimise(optimizer, rosenbrock, start, options, &work);
    // A fresh object on other garbage.
    Lbfgs fresh;
    options.keepWork = false;
    // This differs from both the NaN fill and the values the first run left, so a result that
    // depends on old contents would change.
    options.workFill = -1e300;
    Minimisation third = mirel::testing::minimise(fresh, rosenbrock, start, options);

    for (const Minimisation* other : {&second, &third}) {
        EXPECT_EQ(other->IFLAG, first.IFLAG);
        // The lengths must agree before the element-by-element comparison means anything; a
        // difference here is a different number of evaluations.
        ASSERT_EQ(other->values.size(), first.values.size());
        // Comparing bits is stricter than ==, which would accept 0.0 for -0.0.
        EXPECT_TRUE(mirel::testing::sameBits(other->values, first.values));
        EXPECT_TRUE(mirel::testing::sameBits(other->last.x, first.last.x));
    }
}

const std::string improperInputMessage =
    "\n IFLAG= -3\n IMPROPER INPUT PARAMETERS (N OR M ARE NOT POSITIVE)\n";

// `info` is the finished two-character field, blank included, so INFO 3 is passed as " 3".
std::string lineSearchFailedMessage(const std::string& info) {
    return "\n IFLAG= -1 \n LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH\n"
           " ERROR RETURN OF LINE SEARCH: INFO= " +
           info +
           "\n POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT\n OR INCORRECT TOLERANCES\n";
}

TEST(OptimizerLbfgs, RejectsSizesThatAreNotPositive) {
    struct Case {
        int N, M;
        std::size_t workSize;
    };
    // N·(2M+1) + 2M, and nothing to allocate when that is negative.
    const std::vector<Case> cases = {{0, 5, 10}, {3, 0, 3}, {3, -2, 0}, {-1, 3, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        // For N 0 and M 5 the formula gives 0·11 + 10 = 10, and for N 3 and M 0 it gives 3·1 + 0 =
        // 3, so a rejected size can still have a positive work size. N 3 with M -2 gives 3·(-3) -
        // 4 = -13, and N -1 with M 3 gives -7 + 6 = -1; both become 0.
        EXPECT_EQ(workSize(c.N, c.M), c.workSize) << "N " << c.N << ", M " << c.M;
        // All values differ, so an element overwritten or moved by the rejected call would show in
        // the checks below.
        Vector x = {1.0, 2.0, 3.0}, g = {4.0, 5.0, 6.0}, diagonal = {7.0, 8.0, 9.0};
        double f = 10.0;
        int IFLAG = 0;
        // Full reporting is switched on, yet only the error message may appear: the sizes have to
        // be rejected before any start report.
        const int printControl[2] = {1, 3};
        Lbfgs optimizer;
        StdoutCapture capture;
        // The work array is null, so the rejection must also come before any access to it.
        optimizer.LBFGS(c.N, c.M, x.data(), f, g.data(), 0, diagonal.data(), printControl, 1e-5,
                        1e-16, nullptr, IFLAG);
        EXPECT_EQ(capture.text(), improperInputMessage) << "N " << c.N << ", M " << c.M;
        EXPECT_EQ(IFLAG, lbfgs_flag::improperInput);
        EXPECT_EQ(x, (Vector{1.0, 2.0, 3.0}));
        EXPECT_EQ(g, (Vector{4.0, 5.0, 6.0}));
        EXPECT_EQ(diagonal, (Vector{7.0, 8.0, 9.0}));
        EXPECT_EQ(f, 10.0);
    }
}

TEST(OptimizerLbfgs, WorkSizeDoesNotOverflowThirtyTwoBits) {
    // 2M + 1 = 2000000001 still fits a 32-bit int, but the product with N is about 1e15 and does
    // not. The braces make the expected value a `std::size_t` computation from the start, so it
    // does not overflow in the test itself.
    EXPECT_EQ(workSize(500000, 1000000000), std::size_t{500000} * 2000000001 + 2000000000);
}

TEST(OptimizerLbfgs, ZeroStartingGradientIsNotADescentDirection) {
    Lbfgs optimizer;
    DriverOptions options;
    const Objective flat = [](const Vector& x, Vector& g) {
        std::fill(g.begin(), g.end(), 0.0);
        // The term 0.0 * x[0] adds nothing for finite x; it only makes use of the parameter.
        return 3.0 + 0.0 * x[0];
    };
    StdoutCapture capture;
    const Minimisation run = mirel::testing::minimise(optimizer, flat, {1.0, -1.0}, options);
    // Two messages are expected in this order: the line search first refuses the direction, then
    // the optimizer reports the failure with INFO still 0. A zero gradient at the start thus
    // counts as a failed line search and not as convergence.
    EXPECT_EQ(capture.text(), "\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\n" +
                                  lineSearchFailedMessage(" 0"));
    EXPECT_EQ(run.IFLAG, lbfgs_flag::lineSearchFailed);
    EXPECT_EQ(optimizer.lineSearchInfo(), 0);
    // Only the evaluation at the start took place; no trial point was requested.
    EXPECT_EQ(run.evaluations, 1);
    EXPECT_EQ(run.last.x, (Vector{1.0, -1.0}));
}

TEST(OptimizerLbfgs, WrongGradientExhaustsTheEvaluationsOfALineSearch) {
    // The gradient of 1/2 |x|² with its sign flipped: every trial along the
    // supposed descent direction is worse than the start.
    const Objective uphill = [](const Vector& x, Vector& g) {
        for (std::size_t i = 0; i < x.size(); ++i) g[i] = -x[i];
        // The negative of this false gradient points away from the origin, so a step a moves x to
        // (1 + a) x and multiplies f by (1 + a)². From the start below, f is 2.625 and can only
        // grow.
        return 0.5 * dot(x, x);
    };
    Lbfgs optimizer;
    DriverOptions options;
    const Vector start = {1.0, -2.0, 0.5};
    StdoutCapture capture;
    const Minimisation run = mirel::testing::minimise(optimizer, uphill, start, options);
    EXPECT_EQ(capture.text(), lineSearchFailedMessage(" 3"));
    EXPECT_EQ(run.IFLAG, lbfgs_flag::lineSearchFailed);
    EXPECT_EQ(optimizer.lineSearchInfo(), 3);
    // One evaluation at the start and then the 20 that a single line search may use, after which
    // it gives up with INFO 3.
    EXPECT_EQ(run.evaluations, 1 + 20);
    // The last trial is the best point found, which is the start itself.
    EXPECT_EQ(run.last.x, start);
    // Value 0 belongs to the start and the last one to the point returned at the end, so the loop
    // covers the trials between them.
    for (std::size_t k = 1; k + 1 < run.values.size(); ++k) {
        EXPECT_GE(run.values[k], run.values[0]) << "trial " << k;
    }
}

TEST(OptimizerLbfgs, SuppliedDiagonalIsRequestedAndChecked) {
    // f = 1/2 Σ d_i x_i²: with the exact inverse Hessian as diagonal, the
    // second iteration's direction is the Newton step to 0.
    const Vector curvature = {1.0, 4.0, 9.0, 16.0};
    const Objective scaled = [curvature](const Vector& x, Vector& g) {
        double f = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            g[i] = curvature[i] * x[i];
            f += 0.5 * curvature[i] * x[i] * x[i];
        }
        return f;
    };
    int requests = 0;
    DriverOptions options;
    options.eps = 1e-10;
    options.diagonal = [&](const Vector&, Vector& diagonal) {
        ++requests;
        // The true inverse Hessian already maps each y to its s, so the BFGS correction leaves it
        // unchanged, and the second direction stays the exact Newton step whatever the first step
        // was.
        for (std::size_t i = 0; i < diagonal.size(); ++i) diagonal[i] = 1.0 / curvature[i];
    };
    Lbfgs optimizer;
    const Minimisation run =
        mirel::testing::minimise(optimizer, scaled, {1.0, 1.0, -1.0, 2.0}, options);
    EXPECT_EQ(run.IFLAG, lbfgs_flag::converged);
    // The first iteration is still limited by its initial step length; the second lands on the
    // minimum.
    EXPECT_EQ(optimizer.iteration(), 2);
    EXPECT_EQ(requests, 1 + 1);  // at the start, then once for iteration 2
    for (double xi : run.last.x) EXPECT_NEAR(xi, 0.0, 1e-12);

    // A diagonal element that is not positive: at the start, and when requested.
    const std::string notPositive =
        "\n IFLAG= -2\n THE    2-TH DIAGONAL ELEMENT OF THE\n"
        " INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE\n";
    for (int badRequest : {1, 2}) {
        int calls = 0;
        options.diagonal = [&](const Vector&, Vector& diagonal) {
            ++calls;
            std::fill(diagonal.begin(), diagonal.end(), 1.0);
            // Request 1 gets a zero and request 2 a negative value, so both kinds of invalid
            // element are covered. Index 1 appears as element 2 in the message, which counts from
            // one.
            if (calls == badRequest) diagonal[1] = calls == 1 ? 0.0 : -1.0;
        };
        Lbfgs checked;
        StdoutCapture capture;
        const Minimisation bad =
            mirel::testing::minimise(checked, scaled, {1.0, 1.0, -1.0, 2.0}, options);
        EXPECT_EQ(capture.text(), notPositive) << "bad diagonal at request " << badRequest;
        EXPECT_EQ(bad.IFLAG, lbfgs_flag::diagonalNotPositive);
    }
}

TEST(OptimizerLbfgs, SmallGtolIsResetWithANotice) {
    OptimizerSettings settings;
    // Exactly the limit: the notice says less than or equal, so this value must be reset too.
    settings.GTOL = 1e-4;
    Lbfgs optimizer(settings);
    DriverOptions options;
    StdoutCapture capture;
    const Minimisation run = mirel::testing::minimise(
        optimizer, quadratic({{2.0, 0.0}, {0.0, 1.0}}, {1.0, 1.0}), {0.0, 0.0}, options);
    // The minimisation takes several calls, and the notice must appear only once among them.
    EXPECT_EQ(capture.text(),
              "\n  GTOL IS LESS THAN OR EQUAL TO 1.D-04\n IT HAS BEEN RESET TO 9.D-01\n");
    // The optimizer changes its own settings, so the replacement value can be read back
    // afterwards.
    EXPECT_EQ(optimizer.settings().GTOL, 0.9);
    EXPECT_EQ(run.IFLAG, lbfgs_flag::converged);
}

// f = 1/2 |x|² from (2, -2, 2, -2, 0, 0, 0) in exact arithmetic: |G| = 4, so
// the first trial step 1/4 gives x = 3/4 x0, F = 4.5, |G| = 3, accepted (slope
// -12 against -16). Then s = y = -x0/4, the scaled identity is 1, the
// direction is -x and step 1 reaches 0 exactly: F = 0, |G| = 0, finished
// after 3 evaluations.
TEST(OptimizerLbfgs, ProgressReportsForEachDebugLevel) {
    const std::string stars = "*************************************************\n";
    const std::string header = "\n   I   NFN    FUNC        GNORM       STEPLENGTH\n\n";
    // The objective's gradient equals x, so each of these three blocks serves for both the X and
    // the G listing at its point. The seventh variable is there to make the lists wrap.
    const std::string start =
        "   2.000E+00  -2.000E+00   2.000E+00  -2.000E+00   0.000E+00   0.000E+00\n"
        "   0.000E+00\n";
    const std::string middle =
        "   1.500E+00  -1.500E+00   1.500E+00  -1.500E+00   0.000E+00   0.000E+00\n"
        "   0.000E+00\n";
    const std::string zero =
        "   0.000E+00   0.000E+00   0.000E+00   0.000E+00   0.000E+00   0.000E+00\n"
        "   0.000E+00\n";
    const std::string startReport = stars +
                                    "  N=    7   NUMBER OF CORRECTIONS= 5\n"
                                    "       INITIAL VALUES\n"
                                    " F=  8.000E+00   GNORM=  4.000E+00\n"
                                    " VECTOR X= \n" +
                                    start + " GRADIENT VECTOR G= \n" + start + stars + header;
    // At x = (1.5, -1.5, 1.5, -1.5, 0, 0, 0) the squares add up to 9, giving F = 4.5 and GNORM =
    // 3. NFN is 2 because the evaluation at the start counts as the first.
    const std::string line1 = "   1    2     4.500E+00   3.000E+00   2.500E-01\n";
    const std::string line2 = "   2    3     0.000E+00   0.000E+00   1.000E+00\n";
    const std::string termination =
        "\n THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.\n IFLAG = 0\n";
    struct Case {
        int u;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, ""},
        {2, startReport + line1 + line2 + termination},
        {3, startReport + line1 + " VECTOR X= \n" + middle + header + line2 +
                " FINAL POINT X= \n" + zero + termination},
        {4, startReport + line1 + " VECTOR X= \n" + middle + " GRADIENT VECTOR G= \n" + middle +
                header + line2 + " FINAL POINT X= \n" + zero + " GRADIENT VECTOR G= \n" + zero +
                termination},
    };
    const Objective half = [](const Vector& x, Vector& g) {
        g = x;
        return 0.5 * dot(x, x);
    };
    for (const Case& c : cases) {
        DriverOptions options;
        // The four levels give the pairs (-1, 0), (0, 1), (1, 2) and (2, 3). A negative frequency
        // silences everything, the start report included. At (2, 3) iteration 2 would be skipped
        // by its number, but it is printed because the run finishes there.
        options.printControl[0] = c.u - 2;
        options.printControl[1] = c.u - 1;
        Lbfgs optimizer;
        StdoutCapture capture;
        const Minimisation run = mirel::testing::minimise(
            optimizer, half, {2.0, -2.0, 2.0, -2.0, 0.0, 0.0, 0.0}, options);
        EXPECT_EQ(capture.text(), c.expected) << "-u " << c.u;
        EXPECT_EQ(run.IFLAG, lbfgs_flag::converged);
        EXPECT_EQ(run.evaluations, 3);
    }
}

}  // namespace
}  // namespace mirel::optimizer
