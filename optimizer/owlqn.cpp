#include "optimizer/owlqn.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "optimizer/vector_ops.h"

namespace mirel::optimizer {

namespace {

double norm(int n, const double* v) { return std::sqrt(dotProduct(n, v, v)); }

double signOf(double value) { return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0); }

}  // namespace

const char* describe(OwlqnStatus status) {
    switch (status) {
        case OwlqnStatus::evaluate: return "OWL-QN asks for the objective at a new point";
        case OwlqnStatus::converged:
            return "OWL-QN converged: the norm of the pseudo-gradient over max(1, the norm of the "
                   "weights) is below the given threshold";
        case OwlqnStatus::lineSearchFailed:
            return "OWL-QN line search found no decrease along its direction; the weights are those "
                   "of the best point";
        case OwlqnStatus::improperInput: return "OWL-QN input is improper (no weights, or -m below 1)";
    }
    return "";
}

void pseudoGradient(int n, const double* x, const double* g, double l1, double* out) {
    for (int i = 0; i < n; ++i) {
        if (x[i] != 0.0) {
            out[i] = g[i] + l1 * signOf(x[i]);
        } else if (g[i] + l1 < 0.0) {
            out[i] = g[i] + l1;
        } else if (g[i] - l1 > 0.0) {
            out[i] = g[i] - l1;
        } else {
            out[i] = 0.0;
        }
    }
}

Owlqn::Owlqn(int n, OwlqnSettings settings) : n_(n), settings_(settings) {
    if (n <= 0 || settings.memory <= 0) return;
    const std::size_t size = static_cast<std::size_t>(n);
    const std::size_t pairs = static_cast<std::size_t>(settings.memory);
    state_.steps.assign(pairs * size, 0.0);
    state_.gradientChanges.assign(pairs * size, 0.0);
    state_.rho.assign(pairs, 0.0);
    state_.start.assign(size, 0.0);
    state_.startGradient.assign(size, 0.0);
    state_.pseudoGradient.assign(size, 0.0);
    state_.direction.assign(size, 0.0);
}

bool Owlqn::restore(const OwlqnState& saved) {
    const std::size_t size = state_.start.size();
    const std::size_t pairs = state_.rho.size();
    const bool fits = size > 0 && saved.start.size() == size && saved.startGradient.size() == size &&
                      saved.pseudoGradient.size() == size && saved.direction.size() == size &&
                      saved.rho.size() == pairs && saved.steps.size() == pairs * size &&
                      saved.gradientChanges.size() == pairs * size && saved.pairs >= 0 &&
                      saved.pairs <= settings_.memory && saved.newest >= -1 &&
                      saved.newest < settings_.memory && (saved.pairs == 0) == (saved.newest < 0);
    if (fits) state_ = saved;
    return fits;
}

OwlqnStatus Owlqn::iterate(double* x, double F, const double* g) {
    if (n_ <= 0 || settings_.memory <= 0 || !(settings_.l1 >= 0.0)) {
        return OwlqnStatus::improperInput;
    }
    OwlqnState& s = state_;
    if (!s.started) {
        s.started = true;
        s.evaluations = 1;
        return beginIteration(x, F, g);
    }
    ++s.evaluations;

    // Sufficient decrease, measured along the displacement actually taken
    // (the projection may have shortened the direction): the pseudo-gradient
    // is the derivative of F on the orthant, so pg·(x - start) < 0 predicts
    // the decrease. A NaN value fails the test and is backtracked from.
    double predicted = 0.0;
    for (int i = 0; i < n_; ++i) predicted += s.pseudoGradient[i] * (x[i] - s.start[i]);
    if (F <= s.startValue + settings_.decrease * predicted) {
        storePair(x, g);
        return beginIteration(x, F, g);
    }
    ++s.trials;
    s.step *= settings_.backtrack;
    if (s.trials >= settings_.maxTrials) {
        std::copy(s.start.begin(), s.start.end(), x);
        return OwlqnStatus::lineSearchFailed;
    }
    placeTrial(x);
    if (std::equal(s.start.begin(), s.start.end(), x)) return OwlqnStatus::lineSearchFailed;
    return OwlqnStatus::evaluate;
}

OwlqnStatus Owlqn::beginIteration(double* x, double F, const double* g) {
    OwlqnState& s = state_;
    std::copy(x, x + n_, s.start.begin());
    std::copy(g, g + n_, s.startGradient.begin());
    s.startValue = F;
    pseudoGradient(n_, x, g, settings_.l1, s.pseudoGradient.data());
    s.pseudoGradientNorm = norm(n_, s.pseudoGradient.data());
    if (s.pseudoGradientNorm / std::max(1.0, norm(n_, x)) <= settings_.eps) {
        return OwlqnStatus::converged;
    }
    ++s.iteration;
    s.trials = 0;

    computeDirection();
    // Rounding can leave no descent in a badly scaled memory: start afresh
    // from the steepest descent, which always agrees with the orthant.
    if (!(dotProduct(n_, s.pseudoGradient.data(), s.direction.data()) < 0.0)) {
        s.pairs = 0;
        s.newest = -1;
        for (int i = 0; i < n_; ++i) s.direction[i] = -s.pseudoGradient[i];
    }
    // Without curvature the direction has the pseudo-gradient's length: the
    // first trial moves by 1, as L-BFGS does.
    s.step = s.pairs == 0 ? 1.0 / s.pseudoGradientNorm : 1.0;
    placeTrial(x);
    if (std::equal(s.start.begin(), s.start.end(), x)) return OwlqnStatus::lineSearchFailed;
    return OwlqnStatus::evaluate;
}

// The pair (s, y) of the accepted step; kept only with positive curvature
// y·s, which f convex gives unless the step is lost in rounding, so that the
// implied Hessian stays positive definite.
void Owlqn::storePair(const double* x, const double* g) {
    OwlqnState& s = state_;
    double ys = 0.0;
    for (int i = 0; i < n_; ++i) ys += (g[i] - s.startGradient[i]) * (x[i] - s.start[i]);
    if (!(ys > 0.0)) return;
    const int slot = (s.newest + 1) % settings_.memory;
    double* step = s.steps.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(n_);
    double* change =
        s.gradientChanges.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(n_);
    for (int i = 0; i < n_; ++i) {
        step[i] = x[i] - s.start[i];
        change[i] = g[i] - s.startGradient[i];
    }
    s.rho[static_cast<std::size_t>(slot)] = 1.0 / ys;
    s.newest = slot;
    s.pairs = std::min(s.pairs + 1, settings_.memory);
}

// Two-loop recursion on the pseudo-gradient: with q = pg, from the newest
// pair to the oldest  a_k = rho_k·(s_k·q),  q -= a_k·y_k;  then r = H0·q with
// H0 = (s·y)/(y·y) of the newest pair; from the oldest to the newest
// r += (a_k - rho_k·(y_k·r))·s_k.  The direction is d = -r with every
// component zeroed whose sign is not that of -pg.
void Owlqn::computeDirection() {
    OwlqnState& s = state_;
    const std::size_t size = static_cast<std::size_t>(n_);
    double* r = s.direction.data();
    std::copy(s.pseudoGradient.begin(), s.pseudoGradient.end(), r);
    const auto pairStep = [&](int k) { return s.steps.data() + static_cast<std::size_t>(k) * size; };
    const auto pairChange = [&](int k) {
        return s.gradientChanges.data() + static_cast<std::size_t>(k) * size;
    };

    std::vector<double> a(static_cast<std::size_t>(settings_.memory), 0.0);
    int k = s.newest;
    for (int pair = 0; pair < s.pairs; ++pair) {
        a[static_cast<std::size_t>(k)] = s.rho[static_cast<std::size_t>(k)] * dotProduct(n_, pairStep(k), r);
        addScaled(n_, -a[static_cast<std::size_t>(k)], pairChange(k), r);
        k = k == 0 ? settings_.memory - 1 : k - 1;
    }
    if (s.pairs > 0) {
        const double* y = pairChange(s.newest);
        const double scale = 1.0 / (s.rho[static_cast<std::size_t>(s.newest)] * dotProduct(n_, y, y));
        for (int i = 0; i < n_; ++i) r[i] *= scale;
    }
    for (int pair = 0; pair < s.pairs; ++pair) {
        k = k == settings_.memory - 1 ? 0 : k + 1;
        const double beta = s.rho[static_cast<std::size_t>(k)] * dotProduct(n_, pairChange(k), r);
        addScaled(n_, a[static_cast<std::size_t>(k)] - beta, pairStep(k), r);
    }
    for (int i = 0; i < n_; ++i) {
        r[i] = -r[i];
        if (r[i] * s.pseudoGradient[i] >= 0.0) r[i] = 0.0;
    }
}

// x = start + step·d, projected onto the orthant of the start: a coordinate
// keeps the sign of its start value (that of -pg where the start is 0) or
// becomes 0.
void Owlqn::placeTrial(double* x) const {
    const OwlqnState& s = state_;
    for (int i = 0; i < n_; ++i) {
        const double orthant = s.start[i] != 0.0 ? signOf(s.start[i]) : -signOf(s.pseudoGradient[i]);
        const double trial = s.start[i] + s.step * s.direction[i];
        x[i] = trial * orthant > 0.0 ? trial : 0.0;
    }
}

}  // namespace mirel::optimizer
