// An independent minimiser of smooth + C1·|x|₁ for the tests of sparse
// training: cyclic coordinate descent from x = 0, each coordinate set to the
// exact minimiser of its one-dimensional convex problem, found by bisection
// on the derivative.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace mirel::testing {

// Partial derivative of the smooth part in coordinate i at x.
using PartialDerivative = std::function<double(const std::vector<double>& x, std::size_t i)>;

struct DescentLimits {
    int sweeps;          // at most this many passes over the coordinates
    int bisections;      // halvings of each coordinate's bracket
    double tolerance;    // a pass that moves no coordinate further ends the descent
};

inline std::vector<double> l1CoordinateDescent(std::size_t n, double c1, const PartialDerivative& smooth,
                                               const DescentLimits& limits) {
    std::vector<double> x(n, 0.0);
    const auto partial = [&](std::size_t i, double t) {
        const double saved = x[i];
        x[i] = t;
        const double d = smooth(x, i);
        x[i] = saved;
        return d;
    };
    for (int sweep = 0; sweep < limits.sweeps; ++sweep) {
        double largestMove = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double atZero = partial(i, 0.0);
            double t = 0.0;
            if (std::fabs(atZero) > c1) {
                // On the side where the one-sided derivative at 0 is negative
                // the derivative f' + side·C1 increases through 0: bracket
                // its root and bisect.
                const double side = atZero + c1 < 0.0 ? 1.0 : -1.0;
                const auto slope = [&](double u) { return partial(i, u) + side * c1; };
                double low = 0.0, high = 0.0, reach = side;
                while (slope(reach) * side < 0.0) reach *= 2.0;
                (side > 0.0 ? high : low) = reach;
                for (int step = 0; step < limits.bisections; ++step) {
                    const double middle = 0.5 * (low + high);
                    (slope(middle) < 0.0 ? low : high) = middle;
                }
                t = 0.5 * (low + high);
            }
            largestMove = std::max(largestMove, std::fabs(t - x[i]));
            x[i] = t;
        }
        if (largestMove < limits.tolerance) break;
    }
    return x;
}

}  // namespace mirel::testing
