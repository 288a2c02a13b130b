// Limited-memory BFGS minimiser with reverse communication: it never calls
// the function itself. The caller owns X, F and G:
//
//   std::vector<double> diagonal(N), work(workSize(N, M));
//   int IFLAG = 0;              // evaluate F and G at the starting X first
//   do {
//       optimizer.LBFGS(N, M, X, F, G, 0, diagonal.data(), printControl, eps,
//                       stepTolerance, work.data(), IFLAG);
//       if (IFLAG == lbfgs_flag::evaluate) { /* evaluate F and G at X */ }
//   } while (IFLAG > 0);
//
// Between calls the caller changes only F and G (and `diagonal` when asked
// with IFLAG 2). One object runs one minimisation at a time; an entry with
// IFLAG other than 1 and 2 starts a new one.
#pragma once

#include <cstddef>

#include "optimizer/diagnostics.h"
#include "optimizer/line_search.h"
#include "optimizer/optimizer_settings.h"

namespace mirel::optimizer {

// IFLAG values on return from LBFGS.
namespace lbfgs_flag {
inline constexpr int converged = 0;            // X, F, G are the solution
inline constexpr int evaluate = 1;             // evaluate F and G at the new X, call again
inline constexpr int needDiagonal = 2;         // store the diagonal, call again (diagonalSupplied)
inline constexpr int lineSearchFailed = -1;    // the line search ended with an INFO other than 1
inline constexpr int diagonalNotPositive = -2; // a supplied diagonal element is <= 0
inline constexpr int improperInput = -3;       // N <= 0 or M <= 0
}  // namespace lbfgs_flag

// Doubles needed for `work`: N·(2M+1) + 2M, computed in 64 bits; 0 when that
// is negative (a negative M, which LBFGS rejects without touching `work`).
std::size_t workSize(int N, int M);

// Everything an Lbfgs object carries from one call to the next. With it, X,
// IFLAG, `diagonal` and `work` as they were after a call, a fresh object
// continues the minimisation bit for bit as the first would have.
struct LbfgsState {
    OptimizerSettings settings;   // as in use: start() resets a GTOL that is too small
    int iteration = 0;
    int evaluationCount = 0;
    int slot = 0;                 // correction pair written by the current line search
    bool finished = false;
    double step = 0.0;
    double initialStep = 0.0;
    double GNORM = 0.0;
    double ys = 0.0;
    int bound = 0;                // correction pairs in use
    int INFO = 0;
    int lineSearchEvaluations = 0;
    double functionTolerance = 1e-4;
    int maxEvaluations = 20;
    LineSearchState lineSearch;
};

class Lbfgs {
public:
    explicit Lbfgs(OptimizerSettings settings = {});

    // N variables, M correction pairs. X, G and diagonal hold N doubles,
    // work holds workSize(N, M). Finished when ‖G‖ / max(1, ‖X‖) <= eps after
    // a line search; stepTolerance is the line search's relative interval
    // width at which it gives up. printControl: see reportProgress.
    void LBFGS(int N, int M, double* X, double& F, double* G, int diagonalSupplied,
               double* diagonal, const int printControl[2], double eps, double stepTolerance,
               double* work, int& IFLAG);

    const OptimizerSettings& settings() const { return state_.settings; }
    int iteration() const { return state_.iteration; }              // current L-BFGS iteration
    int evaluationCount() const { return state_.evaluationCount; }  // evaluations so far
    double step() const { return state_.step; }                     // current or last accepted step
    int lineSearchInfo() const { return state_.INFO; }              // INFO of the line search

    LbfgsState state() const;
    void restore(const LbfgsState& state);
    // Where the reports and messages go (see diagnostics.h); not part of the
    // state, so a restored minimiser keeps its output.
    void setOutput(const DiagnosticOutput& output) {
        output_ = output;
        lineSearch_.setOutput(output);
    }

private:
    enum class Phase { iterate, directionFromDiagonal, lineSearch };

    bool start(int N, int M, double* X, double F, const double* G, int diagonalSupplied,
               double* diagonal, const int printControl[2], double* work, int& IFLAG);
    bool checkDiagonal(int N, const double* diagonal, int& IFLAG) const;
    void computeDirection(int N, int M, const double* G, const double* diagonal,
                          double* work) const;

    LbfgsState state_;  // its lineSearch member is lineSearch_'s, copied in by state()
    LineSearch lineSearch_;
    DiagnosticOutput output_;
};

}  // namespace mirel::optimizer
