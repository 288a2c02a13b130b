// Drives Lbfgs through its reverse-communication protocol on a test function
// and records what an independent check needs: every evaluation, and for
// every accepted line search its start and end points.
#pragma once

#include <functional>
#include <vector>

#include "optimizer/lbfgs.h"

namespace mirel::testing {

// Value of the function at x; writes the gradient into g.
using Objective = std::function<double(const std::vector<double>& x, std::vector<double>& g)>;

struct Point {
    std::vector<double> x;
    double f = 0.0;
    std::vector<double> g;
};

struct AcceptedStep {
    Point start;
    Point end;
    // X - start.x on the first trial of the next iteration (its direction,
    // since every later search tries step 1 first); empty if there is none.
    std::vector<double> nextTrialDisplacement;
};

struct Minimisation {
    int IFLAG = 0;
    int evaluations = 0;  // counted here, including the first
    Point last;
    std::vector<double> values;  // F of every evaluation, in order
    std::vector<AcceptedStep> accepted;
};

struct DriverOptions {
    int M = 5;
    double eps = 1e-5;
    double stepTolerance = 1e-16;
    int printControl[2] = {-1, 0};
    int maxCalls = 20000;
    // Filled into `work` and `diagonal` before the run, to show that stale
    // contents are never read.
    double workFill = 0.0;
    // Reuse the caller's `work` as it is (e.g. as a previous run left it).
    bool keepWork = false;
    // Supplies the diagonal when set (the optimizer then asks with IFLAG 2).
    std::function<void(const std::vector<double>& x, std::vector<double>& diagonal)> diagonal;
};

// Runs one minimisation from x with `optimizer`. `work`, when given, is the
// storage to use (and to leave behind for a later run).
inline Minimisation minimise(mirel::optimizer::Lbfgs& optimizer, const Objective& objective,
                             std::vector<double> x, const DriverOptions& options,
                             std::vector<double>* work = nullptr) {
    const int n = static_cast<int>(x.size());
    std::vector<double> ownWork;
    if (work == nullptr) work = &ownWork;
    if (!options.keepWork) work->assign(mirel::optimizer::workSize(n, options.M), options.workFill);
    std::vector<double> diagonal(x.size(), options.workFill);
    std::vector<double> g(x.size());
    const int diagonalSupplied = options.diagonal ? 1 : 0;
    if (diagonalSupplied) options.diagonal(x, diagonal);

    Minimisation run;
    double f = objective(x, g);
    run.evaluations = 1;
    run.values.push_back(f);
    Point searchStart{x, f, g};
    int IFLAG = 0;
    for (int call = 0; call < options.maxCalls; ++call) {
        const int iterationBefore = call == 0 ? 0 : optimizer.iteration();
        const Point evaluated{x, f, g};  // LBFGS moves X to the next trial point
        optimizer.LBFGS(n, options.M, x.data(), f, g.data(), diagonalSupplied, diagonal.data(),
                        options.printControl, options.eps, options.stepTolerance, work->data(),
                        IFLAG);
        const bool searchEnded = IFLAG == mirel::optimizer::lbfgs_flag::converged ||
                                 (iterationBefore >= 1 && optimizer.iteration() > iterationBefore);
        if (call > 0 && searchEnded && IFLAG >= 0) {
            run.accepted.push_back({searchStart, evaluated, {}});
            searchStart = evaluated;
        }
        if (IFLAG == mirel::optimizer::lbfgs_flag::needDiagonal) {
            options.diagonal(x, diagonal);
            continue;
        }
        if (IFLAG != mirel::optimizer::lbfgs_flag::evaluate) break;
        if (searchEnded && !run.accepted.empty() &&
            run.accepted.back().nextTrialDisplacement.empty()) {
            std::vector<double> displacement(x.size());
            for (std::size_t i = 0; i < x.size(); ++i) displacement[i] = x[i] - searchStart.x[i];
            run.accepted.back().nextTrialDisplacement = displacement;
        }
        f = objective(x, g);
        ++run.evaluations;
        run.values.push_back(f);
    }
    run.IFLAG = IFLAG;
    run.last = Point{x, f, g};
    return run;
}

}  // namespace mirel::testing
