// Orthant-wise limited-memory quasi-Newton minimiser of
//   F(x) = f(x) + C1·‖x‖₁,   f smooth, C1 >= 0,
// by reverse communication: the caller evaluates F and the gradient of f
// (the smooth part only) at every point the minimiser asks for.
//
//   Owlqn minimiser(n, settings);
//   OwlqnStatus status = minimiser.iterate(x, F, g);   // F, g at the start
//   while (status == OwlqnStatus::evaluate) {
//       /* evaluate F and g at x */
//       status = minimiser.iterate(x, F, g);
//   }
//
// Each iteration takes the pseudo-gradient of F, a quasi-Newton direction
// from it whose components are zeroed where they disagree in sign with the
// steepest descent, and a backtracking line search whose trial points are
// projected onto the orthant of the start point (a zero coordinate takes the
// sign of the steepest descent). The correction pairs come from f's gradient,
// so F's kinks at 0 never enter the curvature.
#pragma once

#include <vector>

namespace mirel::optimizer {

struct OwlqnSettings {
    int memory = 7;          // correction pairs kept (M)
    double l1 = 0.0;         // C1, the weight of ‖x‖₁
    double eps = 1e-4;       // converged when ‖pseudo-gradient‖ / max(1, ‖x‖) <= eps
    double decrease = 1e-4;  // sufficient decrease: F(x') <= F(x) + decrease·pg·(x' - x)
    double backtrack = 0.5;  // factor of the step after a rejected trial
    int maxTrials = 40;      // trials per line search before it fails
};

enum class OwlqnStatus {
    evaluate,          // x holds a trial point: evaluate F and g there, call again
    converged,         // x, F, g are the solution
    lineSearchFailed,  // no trial gave sufficient decrease; x is back at the best point
    improperInput,     // n <= 0, memory <= 0, C1 negative or not a number
};

// A sentence describing the status, for the caller's console.
const char* describe(OwlqnStatus status);

// Everything the minimiser carries from one call to the next. Saving it and
// restoring it into a minimiser of the same n and settings resumes the run
// exactly.
struct OwlqnState {
    std::vector<double> steps;            // memory·n: pair k at k·n, s_k = x_{k+1} - x_k
    std::vector<double> gradientChanges;  // memory·n: y_k = ∇f(x_{k+1}) - ∇f(x_k)
    std::vector<double> rho;              // memory: 1 / (y_k·s_k)
    std::vector<double> start;            // n: x at the start of the line search
    std::vector<double> startGradient;    // n: ∇f there
    std::vector<double> pseudoGradient;   // n: pseudo-gradient of F there
    std::vector<double> direction;        // n: the projected search direction
    double startValue = 0.0;              // F at the start of the line search
    double step = 0.0;                    // step of the current trial
    double pseudoGradientNorm = 0.0;      // ‖pseudo-gradient‖ at the start
    int iteration = 0;                    // line searches begun
    int evaluations = 0;                  // evaluations seen, the first included
    int newest = -1;                      // slot of the newest pair (-1: none yet)
    int pairs = 0;                        // pairs held, at most memory
    int trials = 0;                       // trials of the current line search
    bool started = false;                 // the first point has been seen
};

class Owlqn {
public:
    Owlqn(int n, OwlqnSettings settings);

    // x: n doubles, moved to the next trial point when the result is
    // `evaluate`. F is the whole objective at x, g the gradient of f there.
    OwlqnStatus iterate(double* x, double F, const double* g);

    const OwlqnSettings& settings() const { return settings_; }
    const OwlqnState& state() const { return state_; }
    // Replaces the state by a saved one; false (and nothing changed) when its
    // sizes do not fit this minimiser.
    bool restore(const OwlqnState& saved);

private:
    OwlqnStatus beginIteration(double* x, double F, const double* g);
    void storePair(const double* x, const double* g);
    void computeDirection();
    void placeTrial(double* x) const;

    int n_;
    OwlqnSettings settings_;
    OwlqnState state_;
};

// The pseudo-gradient of f + C1·‖x‖₁: where x_i != 0 the gradient
// g_i + C1·sign(x_i); where x_i = 0 the one-sided derivative of smaller
// magnitude that points downhill (g_i + C1 when negative, g_i - C1 when
// positive), else 0.
void pseudoGradient(int n, const double* x, const double* g, double l1, double* out);

}  // namespace mirel::optimizer
