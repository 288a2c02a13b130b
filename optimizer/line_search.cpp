#include "optimizer/line_search.h"

#include <algorithm>
#include <cmath>

#include "optimizer/diagnostics.h"

namespace mirel::optimizer {

namespace {

// Largest of three magnitudes: the scale that keeps the cubic fit's square
// root free of overflow.
double largestMagnitude(double a, double b, double c) {
    return std::max(std::max(std::abs(a), std::abs(b)), std::abs(c));
}

// An end of the interval on the modified function f(t) - t·slopeTest.
IntervalEnd shifted(const IntervalEnd& end, double slopeTest) {
    return {end.step, end.value - end.step * slopeTest, end.slope - slopeTest};
}

}  // namespace

// The trial step is chosen from a cubic fitted to the values and slopes at
// the best end and the trial (theta = 3(f_best - f)/(t - t_best) + f'_best + f',
// gamma = ±s·sqrt((theta/s)^2 - (f'_best/s)(f'/s)), minimiser t + r(t_best - t)
// with r = p/q), from the quadratic through both values and the best slope, or
// from the secant of the two slopes:
//   case 1, higher value: the minimiser is bracketed; take the cubic step when
//           it is nearer the best end than the quadratic one, else halfway.
//   case 2, slopes of opposite sign: bracketed; the step farther from the
//           trial of cubic and secant.
//   case 3, smaller slope magnitude, same sign: the cubic may have no
//           minimiser toward the best end (then extrapolate to the bound).
//   case 4, larger slope magnitude, same sign: cubic through the trial and
//           the other end when bracketed, else the interval bound.
// In cases 1 and 3 a bracketed step is kept within 0.66 of the interval from
// its best end; that factor is the single-precision 0.66.
int safeguardedStep(IntervalEnd& best, IntervalEnd& other, IntervalEnd& trial, bool& bracketed, double low,
                    double high) {
    constexpr double boundFactor = static_cast<double>(0.66f);

    if ((bracketed && (trial.step <= std::min(best.step, other.step) ||
                       trial.step >= std::max(best.step, other.step))) ||
        best.slope * (trial.step - best.step) >= 0.0 || high < low) {
        return 0;
    }

    int stepInfo = 0;
    const double sign = trial.slope * (best.slope / std::abs(best.slope));
    bool bound = false;
    double newStep = 0.0;

    if (trial.value > best.value) {
        stepInfo = 1;
        bound = true;
        const double theta = 3.0 * (best.value - trial.value) / (trial.step - best.step) + best.slope + trial.slope;
        const double s = largestMagnitude(theta, best.slope, trial.slope);
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (best.slope / s) * (trial.slope / s));
        if (trial.step < best.step) gamma = -gamma;
        const double p = (gamma - best.slope) + theta;
        const double q = ((gamma - best.slope) + gamma) + trial.slope;
        const double r = p / q;
        const double cubic = best.step + r * (trial.step - best.step);
        const double quadratic =
            best.step +
            ((best.slope / ((best.value - trial.value) / (trial.step - best.step) + best.slope)) / 2.0) *
                (trial.step - best.step);
        if (std::abs(cubic - best.step) < std::abs(quadratic - best.step)) {
            newStep = cubic;
        } else {
            newStep = cubic + (quadratic - cubic) / 2.0;
        }
        bracketed = true;
    } else if (sign < 0.0) {
        stepInfo = 2;
        bound = false;
        const double theta = 3.0 * (best.value - trial.value) / (trial.step - best.step) + best.slope + trial.slope;
        const double s = largestMagnitude(theta, best.slope, trial.slope);
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (best.slope / s) * (trial.slope / s));
        if (trial.step > best.step) gamma = -gamma;
        const double p = (gamma - trial.slope) + theta;
        const double q = ((gamma - trial.slope) + gamma) + best.slope;
        const double r = p / q;
        const double cubic = trial.step + r * (best.step - trial.step);
        const double secant = trial.step + (trial.slope / (trial.slope - best.slope)) * (best.step - trial.step);
        newStep = std::abs(cubic - trial.step) > std::abs(secant - trial.step) ? cubic : secant;
        bracketed = true;
    } else if (std::abs(trial.slope) < std::abs(best.slope)) {
        stepInfo = 3;
        bound = true;
        const double theta = 3.0 * (best.value - trial.value) / (trial.step - best.step) + best.slope + trial.slope;
        const double s = largestMagnitude(theta, best.slope, trial.slope);
        double gamma = s * std::sqrt(std::max(
                               0.0, (theta / s) * (theta / s) - (best.slope / s) * (trial.slope / s)));
        if (trial.step > best.step) gamma = -gamma;
        const double p = (gamma - trial.slope) + theta;
        const double q = (gamma + (best.slope - trial.slope)) + gamma;
        const double r = p / q;
        double cubic;
        if (r < 0.0 && gamma != 0.0) {
            cubic = trial.step + r * (best.step - trial.step);
        } else if (trial.step > best.step) {
            cubic = high;
        } else {
            cubic = low;
        }
        const double secant = trial.step + (trial.slope / (trial.slope - best.slope)) * (best.step - trial.step);
        if (bracketed) {
            newStep = std::abs(trial.step - cubic) < std::abs(trial.step - secant) ? cubic : secant;
        } else {
            newStep = std::abs(trial.step - cubic) > std::abs(trial.step - secant) ? cubic : secant;
        }
    } else {
        stepInfo = 4;
        bound = false;
        if (bracketed) {
            const double theta =
                3.0 * (trial.value - other.value) / (other.step - trial.step) + other.slope + trial.slope;
            const double s = largestMagnitude(theta, other.slope, trial.slope);
            double gamma =
                s * std::sqrt((theta / s) * (theta / s) - (other.slope / s) * (trial.slope / s));
            if (trial.step > other.step) gamma = -gamma;
            const double p = (gamma - trial.slope) + theta;
            const double q = ((gamma - trial.slope) + gamma) + other.slope;
            const double r = p / q;
            newStep = trial.step + r * (other.step - trial.step);
        } else {
            newStep = trial.step > best.step ? high : low;
        }
    }

    // The trial replaces the end it belongs with.
    if (trial.value > best.value) {
        other = trial;
    } else {
        if (sign < 0.0) other = best;
        best = trial;
    }

    newStep = std::min(high, newStep);
    newStep = std::max(low, newStep);
    trial.step = newStep;
    if (bracketed && bound) {
        const double limit = best.step + boundFactor * (other.step - best.step);
        trial.step = other.step > best.step ? std::min(limit, trial.step) : std::max(limit, trial.step);
    }
    return stepInfo;
}

// The search looks for a step t > 0 with
//   f(t) <= f(0) + functionTolerance·t·f'(0)       (sufficient decrease)
//   |f'(t)| <= GTOL·|f'(0)|                         (curvature)
// where f(t) = F(start + t·S) and f'(t) = G·S. slopeTest = functionTolerance·f'(0)
// is the slope of the decrease bound. In the first stage, until a step with
// sufficient decrease and f'(t) >= min(functionTolerance, GTOL)·f'(0) is
// seen, the interval is updated on the modified function f(t) - t·slopeTest,
// whose values and slopes are shifted accordingly and shifted back afterwards.
void LineSearch::MCSRCH(const OptimizerSettings& settings, int N, double* X, double& F,
                        const double* G, const double* S, double& step,
                        double functionTolerance, double stepTolerance, int maxEvaluations,
                        int& INFO, int& lineSearchEvaluations, double* startStore) {
    LineSearchState& s = state_;
    constexpr double bisection = 0.5;
    constexpr double shrinkFactor = 0.66;

    if (INFO != line_search_info::evaluate) {
        s.stepInfo = 1;
        if (N <= 0 || step <= 0.0 || functionTolerance < 0.0 || settings.GTOL < 0.0 ||
            stepTolerance < 0.0 || settings.minStep < 0.0 || settings.maxStep < settings.minStep ||
            maxEvaluations <= 0) {
            return;
        }
        double slope = 0.0;
        for (int j = 0; j < N; ++j) slope += G[j] * S[j];
        s.initialSlope = slope;
        if (s.initialSlope >= 0.0) {
            if (settings.errorUnit > 0) writeNotDescentDirection(output_);
            return;
        }
        s.bracketed = false;
        s.firstStage = true;
        lineSearchEvaluations = 0;
        s.initialValue = F;
        s.slopeTest = functionTolerance * s.initialSlope;
        s.width = settings.maxStep - settings.minStep;
        s.previousWidth = s.width / bisection;
        std::copy(X, X + N, startStore);
        s.best = {0.0, s.initialValue, s.initialSlope};
        s.other = s.best;
        chooseTrial(settings, N, X, S, step, stepTolerance, maxEvaluations, INFO,
                    lineSearchEvaluations, startStore);
        return;
    }

    INFO = line_search_info::rejected;
    ++lineSearchEvaluations;
    double slope = 0.0;
    for (int j = 0; j < N; ++j) slope += G[j] * S[j];
    const double decreaseBound = s.initialValue + step * s.slopeTest;

    // Later tests override earlier ones; success is tested last.
    if ((s.bracketed && (step <= s.intervalLow || step >= s.intervalHigh)) || s.stepInfo == 0) {
        INFO = line_search_info::noProgress;
    }
    if (step == settings.maxStep && F <= decreaseBound && slope <= s.slopeTest) {
        INFO = line_search_info::atMaxStep;
    }
    if (step == settings.minStep && (F > decreaseBound || slope >= s.slopeTest)) {
        INFO = line_search_info::atMinStep;
    }
    if (lineSearchEvaluations >= maxEvaluations) INFO = line_search_info::tooManyEvaluations;
    if (s.bracketed && s.intervalHigh - s.intervalLow <= stepTolerance * s.intervalHigh) {
        INFO = line_search_info::intervalTooSmall;
    }
    if (F <= decreaseBound && std::abs(slope) <= settings.GTOL * (-s.initialSlope)) {
        INFO = line_search_info::converged;
    }
    if (INFO != line_search_info::rejected) return;

    if (s.firstStage && F <= decreaseBound &&
        slope >= std::min(functionTolerance, settings.GTOL) * s.initialSlope) {
        s.firstStage = false;
    }

    if (s.firstStage && F <= s.best.value && F > decreaseBound) {
        IntervalEnd best = shifted(s.best, s.slopeTest);
        IntervalEnd other = shifted(s.other, s.slopeTest);
        IntervalEnd trial{step, F - step * s.slopeTest, slope - s.slopeTest};
        s.stepInfo = safeguardedStep(best, other, trial, s.bracketed, s.intervalLow, s.intervalHigh);
        s.best = {best.step, best.value + best.step * s.slopeTest, best.slope + s.slopeTest};
        s.other = {other.step, other.value + other.step * s.slopeTest, other.slope + s.slopeTest};
        step = trial.step;
    } else {
        IntervalEnd trial{step, F, slope};
        s.stepInfo = safeguardedStep(s.best, s.other, trial, s.bracketed, s.intervalLow, s.intervalHigh);
        step = trial.step;
    }

    // Bisect when the interval has not shrunk enough over two updates.
    if (s.bracketed) {
        if (std::abs(s.other.step - s.best.step) >= shrinkFactor * s.previousWidth) {
            step = s.best.step + bisection * (s.other.step - s.best.step);
        }
        s.previousWidth = s.width;
        s.width = std::abs(s.other.step - s.best.step);
    }

    chooseTrial(settings, N, X, S, step, stepTolerance, maxEvaluations, INFO,
                lineSearchEvaluations, startStore);
}

void LineSearch::chooseTrial(const OptimizerSettings& settings, int N, double* X,
                             const double* S, double& step, double stepTolerance,
                             int maxEvaluations, int& INFO, int lineSearchEvaluations,
                             const double* startStore) {
    LineSearchState& s = state_;
    constexpr double extrapolation = 4.0;

    if (s.bracketed) {
        s.intervalLow = std::min(s.best.step, s.other.step);
        s.intervalHigh = std::max(s.best.step, s.other.step);
    } else {
        s.intervalLow = s.best.step;
        s.intervalHigh = step + extrapolation * (step - s.best.step);
    }
    step = std::max(step, settings.minStep);
    step = std::min(step, settings.maxStep);

    // When the search cannot go on, evaluate the best step once more; the
    // tests on the next entry then end the search there.
    if ((s.bracketed && (step <= s.intervalLow || step >= s.intervalHigh)) ||
        lineSearchEvaluations >= maxEvaluations - 1 || s.stepInfo == 0 ||
        (s.bracketed && s.intervalHigh - s.intervalLow <= stepTolerance * s.intervalHigh)) {
        step = s.best.step;
    }
    for (int j = 0; j < N; ++j) X[j] = startStore[j] + step * S[j];
    INFO = line_search_info::evaluate;
}

}  // namespace mirel::optimizer
