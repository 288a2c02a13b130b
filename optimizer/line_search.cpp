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
void safeguardedStep(double& bestStep, double& bestValue, double& bestSlope, double& otherStep,
                     double& otherValue, double& otherSlope, double& step, double& value,
                     double& slope, bool& bracketed, double& low, double& high, int& stepInfo) {
    constexpr double boundFactor = static_cast<double>(0.66f);

    stepInfo = 0;
    if ((bracketed && (step <= std::min(bestStep, otherStep) ||
                       step >= std::max(bestStep, otherStep))) ||
        bestSlope * (step - bestStep) >= 0.0 || high < low) {
        return;
    }

    const double sign = slope * (bestSlope / std::abs(bestSlope));
    bool bound = false;
    double newStep = 0.0;

    if (value > bestValue) {
        stepInfo = 1;
        bound = true;
        const double theta = 3.0 * (bestValue - value) / (step - bestStep) + bestSlope + slope;
        const double s = largestMagnitude(theta, bestSlope, slope);
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (bestSlope / s) * (slope / s));
        if (step < bestStep) gamma = -gamma;
        const double p = (gamma - bestSlope) + theta;
        const double q = ((gamma - bestSlope) + gamma) + slope;
        const double r = p / q;
        const double cubic = bestStep + r * (step - bestStep);
        const double quadratic =
            bestStep +
            ((bestSlope / ((bestValue - value) / (step - bestStep) + bestSlope)) / 2.0) *
                (step - bestStep);
        if (std::abs(cubic - bestStep) < std::abs(quadratic - bestStep)) {
            newStep = cubic;
        } else {
            newStep = cubic + (quadratic - cubic) / 2.0;
        }
        bracketed = true;
    } else if (sign < 0.0) {
        stepInfo = 2;
        bound = false;
        const double theta = 3.0 * (bestValue - value) / (step - bestStep) + bestSlope + slope;
        const double s = largestMagnitude(theta, bestSlope, slope);
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (bestSlope / s) * (slope / s));
        if (step > bestStep) gamma = -gamma;
        const double p = (gamma - slope) + theta;
        const double q = ((gamma - slope) + gamma) + bestSlope;
        const double r = p / q;
        const double cubic = step + r * (bestStep - step);
        const double secant = step + (slope / (slope - bestSlope)) * (bestStep - step);
        newStep = std::abs(cubic - step) > std::abs(secant - step) ? cubic : secant;
        bracketed = true;
    } else if (std::abs(slope) < std::abs(bestSlope)) {
        stepInfo = 3;
        bound = true;
        const double theta = 3.0 * (bestValue - value) / (step - bestStep) + bestSlope + slope;
        const double s = largestMagnitude(theta, bestSlope, slope);
        double gamma = s * std::sqrt(std::max(
                               0.0, (theta / s) * (theta / s) - (bestSlope / s) * (slope / s)));
        if (step > bestStep) gamma = -gamma;
        const double p = (gamma - slope) + theta;
        const double q = (gamma + (bestSlope - slope)) + gamma;
        const double r = p / q;
        double cubic;
        if (r < 0.0 && gamma != 0.0) {
            cubic = step + r * (bestStep - step);
        } else if (step > bestStep) {
            cubic = high;
        } else {
            cubic = low;
        }
        const double secant = step + (slope / (slope - bestSlope)) * (bestStep - step);
        if (bracketed) {
            newStep = std::abs(step - cubic) < std::abs(step - secant) ? cubic : secant;
        } else {
            newStep = std::abs(step - cubic) > std::abs(step - secant) ? cubic : secant;
        }
    } else {
        stepInfo = 4;
        bound = false;
        if (bracketed) {
            const double theta =
                3.0 * (value - otherValue) / (otherStep - step) + otherSlope + slope;
            const double s = largestMagnitude(theta, otherSlope, slope);
            double gamma =
                s * std::sqrt((theta / s) * (theta / s) - (otherSlope / s) * (slope / s));
            if (step > otherStep) gamma = -gamma;
            const double p = (gamma - slope) + theta;
            const double q = ((gamma - slope) + gamma) + otherSlope;
            const double r = p / q;
            newStep = step + r * (otherStep - step);
        } else {
            newStep = step > bestStep ? high : low;
        }
    }

    // The trial replaces the end it belongs with.
    if (value > bestValue) {
        otherStep = step;
        otherValue = value;
        otherSlope = slope;
    } else {
        if (sign < 0.0) {
            otherStep = bestStep;
            otherValue = bestValue;
            otherSlope = bestSlope;
        }
        bestStep = step;
        bestValue = value;
        bestSlope = slope;
    }

    newStep = std::min(high, newStep);
    newStep = std::max(low, newStep);
    step = newStep;
    if (bracketed && bound) {
        const double limit = bestStep + boundFactor * (otherStep - bestStep);
        step = otherStep > bestStep ? std::min(limit, step) : std::max(limit, step);
    }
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
            writeNotDescentDirection(settings.errorUnit);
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
        s.bestStep = 0.0;
        s.bestValue = s.initialValue;
        s.bestSlope = s.initialSlope;
        s.otherStep = 0.0;
        s.otherValue = s.initialValue;
        s.otherSlope = s.initialSlope;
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

    if (s.firstStage && F <= s.bestValue && F > decreaseBound) {
        double value = F - step * s.slopeTest;
        double bestValue = s.bestValue - s.bestStep * s.slopeTest;
        double otherValue = s.otherValue - s.otherStep * s.slopeTest;
        double trialSlope = slope - s.slopeTest;
        double bestSlope = s.bestSlope - s.slopeTest;
        double otherSlope = s.otherSlope - s.slopeTest;
        safeguardedStep(s.bestStep, bestValue, bestSlope, s.otherStep, otherValue, otherSlope, step,
                        value, trialSlope, s.bracketed, s.intervalLow, s.intervalHigh, s.stepInfo);
        s.bestValue = bestValue + s.bestStep * s.slopeTest;
        s.otherValue = otherValue + s.otherStep * s.slopeTest;
        s.bestSlope = bestSlope + s.slopeTest;
        s.otherSlope = otherSlope + s.slopeTest;
    } else {
        safeguardedStep(s.bestStep, s.bestValue, s.bestSlope, s.otherStep, s.otherValue,
                        s.otherSlope, step, F, slope, s.bracketed, s.intervalLow, s.intervalHigh,
                        s.stepInfo);
    }

    // Bisect when the interval has not shrunk enough over two updates.
    if (s.bracketed) {
        if (std::abs(s.otherStep - s.bestStep) >= shrinkFactor * s.previousWidth) {
            step = s.bestStep + bisection * (s.otherStep - s.bestStep);
        }
        s.previousWidth = s.width;
        s.width = std::abs(s.otherStep - s.bestStep);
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
        s.intervalLow = std::min(s.bestStep, s.otherStep);
        s.intervalHigh = std::max(s.bestStep, s.otherStep);
    } else {
        s.intervalLow = s.bestStep;
        s.intervalHigh = step + extrapolation * (step - s.bestStep);
    }
    step = std::max(step, settings.minStep);
    step = std::min(step, settings.maxStep);

    // When the search cannot go on, evaluate the best step once more; the
    // tests on the next entry then end the search there.
    if ((s.bracketed && (step <= s.intervalLow || step >= s.intervalHigh)) ||
        lineSearchEvaluations >= maxEvaluations - 1 || s.stepInfo == 0 ||
        (s.bracketed && s.intervalHigh - s.intervalLow <= stepTolerance * s.intervalHigh)) {
        step = s.bestStep;
    }
    for (int j = 0; j < N; ++j) X[j] = startStore[j] + step * S[j];
    INFO = line_search_info::evaluate;
}

}  // namespace mirel::optimizer
