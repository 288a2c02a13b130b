// The extended Rosenbrock function, the minimisers' hard test case: a curved
// valley whose line searches often need more than one trial.
#pragma once

#include <cstddef>
#include <vector>

namespace mirel::testing {

// Sum over pairs of 100 (x2 - x1²)² + (1 - x1)²; minimum 0 at all ones.
// Writes the gradient into g.
inline double rosenbrock(const std::vector<double>& x, std::vector<double>& g) {
    double f = 0.0;
    for (std::size_t i = 0; i + 1 < x.size(); i += 2) {
        const double t1 = 1.0 - x[i];
        const double t2 = 10.0 * (x[i + 1] - x[i] * x[i]);
        g[i + 1] = 20.0 * t2;
        g[i] = -2.0 * (x[i] * g[i + 1] + t1);
        f += t1 * t1 + t2 * t2;
    }
    return f;
}

}  // namespace mirel::testing
