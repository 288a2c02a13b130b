/*
 * Minimises F by L-BFGS, returning to the caller whenever it needs a new F and G or a diagonal.
 * LBFGS loops over phases: IFLAG selects the phase where an entry resumes, while state_,
 * lineSearch_ and the caller's arrays carry the rest across the return. Each iteration after the
 * first derives a direction from the stored pairs, searches along it with MCSRCH and stores a new
 * pair in a ring of M slots. The first uses the direction that start() prepares.
 */
#include "optimizer/lbfgs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "optimizer/diagnostics.h"
#include "optimizer/vector_ops.h"

namespace mirel::optimizer {

namespace {

// Regions of `work` (offsets in 64 bits, so that large N·M cannot overflow):
//   scratch          [0, N)            direction being built; during a line
//                                      search, G at the start of the search
//   rho              [N, N+M)          rho[k] = 1 / (y_k·s_k)
//   alpha            [N+M, N+2M)       first-loop coefficients
//   steps            slot k at N+2M+k·N        s_k = accepted step · direction
//   gradientChanges  slot k at N+2M+N·M+k·N    y_k = G after - G before
class WorkLayout {
public:
    WorkLayout(double* work, int N, int M)
        : work_(work), n_(static_cast<std::size_t>(N)), m_(static_cast<std::size_t>(M)) {}

    double* scratch() const { return work_; }
    double* rho() const { return work_ + n_; }
    double* alpha() const { return work_ + n_ + m_; }
    double* steps(int slot) const {
        return work_ + n_ + 2 * m_ + static_cast<std::size_t>(slot) * n_;
    }
    double* gradientChanges(int slot) const {
        return work_ + n_ + 2 * m_ + n_ * m_ + static_cast<std::size_t>(slot) * n_;
    }

private:
    double* work_;
    std::size_t n_;
    std::size_t m_;
};

double norm(int n, const double* v) { return std::sqrt(dotProduct(n, v, v)); }

}  // namespace

// Must agree with the end of WorkLayout's last region. For N = 3 and M = 2 the regions begin at 0,
// 3, 5, 7 and 13, and the last ends at 19 = 3·5 + 4.
std::size_t workSize(int N, int M) {
    const std::int64_t n = N;
    const std::int64_t m = M;
    const std::int64_t size = n * (2 * m + 1) + 2 * m;
    return size < 0 ? 0 : static_cast<std::size_t>(size);
}

Lbfgs::Lbfgs(OptimizerSettings settings) { state_.settings = settings; }

LbfgsState Lbfgs::state() const {
    LbfgsState state = state_;
    state.lineSearch = lineSearch_.state();
    return state;
}

// Both parts are needed: the running search reads lineSearch_, not the copy inside state_.
void Lbfgs::restore(const LbfgsState& state) {
    state_ = state;
    lineSearch_.restore(state.lineSearch);
}

// Stops at the first element that is zero or negative. IFLAG is written only on failure, so the
// caller must return at once on false.
bool Lbfgs::checkDiagonal(int N, const double* diagonal, int& IFLAG) const {
    const LbfgsState& state = state_;
    for (int i = 0; i < N; ++i) {
        if (diagonal[i] <= 0.0) {
            IFLAG = lbfgs_flag::diagonalNotPositive;
            if (state.settings.errorUnit > 0) writeDiagonalNotPositive(output_, i + 1);
            return false;
        }
    }
    return true;
}

bool Lbfgs::start(int N, int M, double* X, double F, const double* G, int diagonalSupplied,
                  double* diagonal, const int printControl[2], double* work, int& IFLAG) {
    LbfgsState& state = state_;
    state.iteration = 0;
    if (N <= 0 || M <= 0) {
        IFLAG = lbfgs_flag::improperInput;
        if (state.settings.errorUnit > 0) writeImproperInput(output_);
        return false;
    }
    // The replacement goes into the stored settings, so it also holds for later runs of this
    // object.
    if (state.settings.GTOL <= 1e-4) {
        if (state.settings.errorUnit > 0) writeGtolNotice(output_);
        state.settings.GTOL = 0.9;
    }
    state.evaluationCount = 1;
    state.slot = 0;
    state.finished = false;
    if (diagonalSupplied != 0) {
        if (!checkDiagonal(N, diagonal, IFLAG)) return false;
    } else {
        std::fill(diagonal, diagonal + N, 1.0);
    }
    const WorkLayout layout(work, N, M);
    // The first direction goes where the line search looks for it, in slot 0; with the diagonal of
    // ones it is plain -G.
    double* direction = layout.steps(0);
    for (int i = 0; i < N; ++i) direction[i] = -G[i] * diagonal[i];
    state.GNORM = norm(N, G);
    // With the diagonal of ones, the first trial moves X by length 1 before any step limits apply:
    // G = (3, 4) has norm 5, and step 0.2 along (-3, -4) gives (-0.6, -0.8).
    state.initialStep = 1.0 / state.GNORM;
    state.functionTolerance = 1e-4;
    state.maxEvaluations = 20;
    if (printControl[0] >= 0) {
        reportProgress(output_, printControl, state.iteration,
                       state.evaluationCount, state.GNORM, N, M, X, F, G, state.step,
                       state.finished);
    }
    return true;
}

// Two-loop recursion: with q = -G, for the pairs from newest to oldest
//   alpha_k = rho_k·(s_k·q),  q -= alpha_k·y_k;
// then r = H0·q with H0 = diag(diagonal), and from oldest to newest
//   beta = alpha_k - rho_k·(y_k·r),  r += beta·s_k.
// r = -H·G is the new direction, stored in the current slot.
void Lbfgs::computeDirection(int N, int M, const double* G, const double* diagonal,
                             double* work) const {
    const LbfgsState& state = state_;
    const WorkLayout layout(work, N, M);
    double* scratch = layout.scratch();
    double* rho = layout.rho();
    double* alpha = layout.alpha();
    for (int i = 0; i < N; ++i) scratch[i] = -G[i];

    int k = state.slot;
    // Starts just behind the slot to be written and walks back round the ring. With M = 3, slot 1
    // and three pairs it visits 0, 2, 1.
    for (int pair = 0; pair < state.bound; ++pair) {
        k = (k == 0) ? M - 1 : k - 1;
        alpha[k] = rho[k] * dotProduct(N, layout.steps(k), scratch);
        addScaled(N, -alpha[k], layout.gradientChanges(k), scratch);
    }
    for (int i = 0; i < N; ++i) scratch[i] = diagonal[i] * scratch[i];
    // k still stands on the oldest pair, so this loop retraces the same slots forwards: 1, 2, 0 in
    // that example.
    for (int pair = 0; pair < state.bound; ++pair) {
        const double beta = alpha[k] - rho[k] * dotProduct(N, layout.gradientChanges(k), scratch);
        addScaled(N, beta, layout.steps(k), scratch);
        k = (k == M - 1) ? 0 : k + 1;
    }
    // Once the ring is full, the current slot holds the oldest step, which the loops above still
    // read; hence the direction is built in scratch and copied only now.
    std::copy(scratch, scratch + N, layout.steps(state.slot));
}

void Lbfgs::LBFGS(int N, int M, double* X, double& F, double* G, int diagonalSupplied,
                  double* diagonal, const int printControl[2], double eps, double stepTolerance,
                  double* work, int& IFLAG) {
    LbfgsState& state = state_;
    Phase phase;
    if (IFLAG == lbfgs_flag::evaluate) {
        phase = Phase::lineSearch;
    } else if (IFLAG == lbfgs_flag::needDiagonal) {
        phase = Phase::directionFromDiagonal;
    } else {
        if (!start(N, M, X, F, G, diagonalSupplied, diagonal, printControl, work, IFLAG)) return;
        phase = Phase::iterate;
    }
    const WorkLayout layout(work, N, M);

    for (;;) {
        if (phase == Phase::iterate) {
            ++state.iteration;
            state.INFO = 0;
            // Pairs stored so far, capped at M below: with M = 3, iterations 2 to 5 use 1, 2, 3
            // and 3.
            state.bound = state.iteration - 1;
            if (state.iteration != 1) {
                if (state.iteration > M) state.bound = M;
                const int newest = (state.slot == 0) ? M - 1 : state.slot - 1;
                const double* y = layout.gradientChanges(newest);
                // Kept in the state because a return for the diagonal may come before rho is
                // computed from it.
                state.ys = dotProduct(N, y, layout.steps(newest));
                if (diagonalSupplied != 0) {
                    IFLAG = lbfgs_flag::needDiagonal;
                    return;
                }
                // Scaled identity: the curvature seen along the newest pair.
                const double yy = dotProduct(N, y, y);
                // For s = (1, 0) and y = (2, 0) this gives 2 / 4 = 0.5, the inverse of the
                // curvature 2.
                std::fill(diagonal, diagonal + N, state.ys / yy);
                phase = Phase::directionFromDiagonal;
            }
        }
        if (phase == Phase::directionFromDiagonal) {
            if (diagonalSupplied != 0 && !checkDiagonal(N, diagonal, IFLAG)) return;
            const int newest = (state.slot == 0) ? M - 1 : state.slot - 1;
            layout.rho()[newest] = 1.0 / state.ys;
            computeDirection(N, M, G, diagonal, work);
        }
        // Only a new search is set up here. On re-entry after an evaluation the step and the saved
        // start gradient must survive. The direction already sits in its slot, so scratch is free
        // to hold G.
        if (phase != Phase::lineSearch) {
            state.lineSearchEvaluations = 0;
            state.step = (state.iteration == 1) ? state.initialStep : 1.0;
            std::copy(G, G + N, layout.scratch());
        }

        // The line search keeps its start point in `diagonal`; the next
        // iteration overwrites it before reading it.
        double* direction = layout.steps(state.slot);
        // After a return for an evaluation, INFO still holds that request and makes MCSRCH
        // continue its search; the reset in the iterate phase makes it begin a new one.
        lineSearch_.MCSRCH(state.settings, N, X, F, G, direction, state.step,
                           state.functionTolerance, stepTolerance, state.maxEvaluations,
                           state.INFO, state.lineSearchEvaluations, diagonal);
        if (state.INFO == line_search_info::evaluate) {
            IFLAG = lbfgs_flag::evaluate;
            return;
        }
        if (state.INFO != line_search_info::converged) {
            IFLAG = lbfgs_flag::lineSearchFailed;
            if (state.settings.errorUnit > 0) writeLineSearchFailed(output_, state.INFO);
            return;
        }
        // Added only when a search succeeds, so the total leaves out a search that is under way or
        // has failed.
        state.evaluationCount += state.lineSearchEvaluations;

        // Store the pair: s = step·direction, y = G now - G at the search start.
        double* gradientChange = layout.gradientChanges(state.slot);
        const double* startGradient = layout.scratch();
        // The direction is scaled in place and so becomes s in the same slot; no copy is needed.
        for (int i = 0; i < N; ++i) {
            direction[i] = state.step * direction[i];
            gradientChange[i] = G[i] - startGradient[i];
        }
        // Must advance before the next iteration, which takes the slot behind this one as the
        // newest pair. When the ring is full, the new slot is the oldest pair's.
        state.slot = (state.slot + 1 == M) ? 0 : state.slot + 1;

        state.GNORM = norm(N, G);
        // The floor of 1 keeps the test from tightening near the origin: GNORM 0.001 with ‖X‖ =
        // 0.1 gives 0.001, not 0.01, while ‖X‖ = 100 gives 0.00001.
        const double xnorm = std::max(1.0, norm(N, X));
        state.finished = state.GNORM / xnorm <= eps;
        if (printControl[0] >= 0) {
            reportProgress(output_, printControl, state.iteration,
                           state.evaluationCount, state.GNORM, N, M, X, F, G, state.step,
                           state.finished);
        }
        // Tested after the report, so that the final line is written before control returns.
        if (state.finished) {
            IFLAG = lbfgs_flag::converged;
            return;
        }
        phase = Phase::iterate;
    }
}

}  // namespace mirel::optimizer
