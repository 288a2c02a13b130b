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
    constexpr double bisection = 0.5;
    constexpr double shrinkFactor = 0.66;

    if (INFO != line_search_info::evaluate) {
        stepInfo_ = 1;
        if (N <= 0 || step <= 0.0 || functionTolerance < 0.0 || settings.GTOL < 0.0 ||
            stepTolerance < 0.0 || settings.minStep < 0.0 || settings.maxStep < settings.minStep ||
            maxEvaluations <= 0) {
            return;
        }
        double slope = 0.0;
        for (int j = 0; j < N; ++j) slope += G[j] * S[j];
        initialSlope_ = slope;
        if (initialSlope_ >= 0.0) {
            writeNotDescentDirection(settings.errorUnit);
            return;
        }
        bracketed_ = false;
        firstStage_ = true;
        lineSearchEvaluations = 0;
        initialValue_ = F;
        slopeTest_ = functionTolerance * initialSlope_;
        width_ = settings.maxStep - settings.minStep;
        previousWidth_ = width_ / bisection;
        std::copy(X, X + N, startStore);
        bestStep_ = 0.0;
        bestValue_ = initialValue_;
        bestSlope_ = initialSlope_;
        otherStep_ = 0.0;
        otherValue_ = initialValue_;
        otherSlope_ = initialSlope_;
        chooseTrial(settings, N, X, S, step, stepTolerance, maxEvaluations, INFO,
                    lineSearchEvaluations, startStore);
        return;
    }

    INFO = line_search_info::rejected;
    ++lineSearchEvaluations;
    double slope = 0.0;
    for (int j = 0; j < N; ++j) slope += G[j] * S[j];
    const double decreaseBound = initialValue_ + step * slopeTest_;

    // Later tests override earlier ones; success is tested last.
    if ((bracketed_ && (step <= intervalLow_ || step >= intervalHigh_)) || stepInfo_ == 0) {
        INFO = line_search_info::noProgress;
    }
    if (step == settings.maxStep && F <= decreaseBound && slope <= slopeTest_) {
        INFO = line_search_info::atMaxStep;
    }
    if (step == settings.minStep && (F > decreaseBound || slope >= slopeTest_)) {
        INFO = line_search_info::atMinStep;
    }
    if (lineSearchEvaluations >= maxEvaluations) INFO = line_search_info::tooManyEvaluations;
    if (bracketed_ && intervalHigh_ - intervalLow_ <= stepTolerance * intervalHigh_) {
        INFO = line_search_info::intervalTooSmall;
    }
    if (F <= decreaseBound && std::abs(slope) <= settings.GTOL * (-initialSlope_)) {
        INFO = line_search_info::converged;
    }
    if (INFO != line_search_info::rejected) return;

    if (firstStage_ && F <= decreaseBound &&
        slope >= std::min(functionTolerance, settings.GTOL) * initialSlope_) {
        firstStage_ = false;
    }

    if (firstStage_ && F <= bestValue_ && F > decreaseBound) {
        double value = F - step * slopeTest_;
        double bestValue = bestValue_ - bestStep_ * slopeTest_;
        double otherValue = otherValue_ - otherStep_ * slopeTest_;
        double trialSlope = slope - slopeTest_;
        double bestSlope = bestSlope_ - slopeTest_;
        double otherSlope = otherSlope_ - slopeTest_;
        safeguardedStep(bestStep_, bestValue, bestSlope, otherStep_, otherValue, otherSlope, step,
                        value, trialSlope, bracketed_, intervalLow_, intervalHigh_, stepInfo_);
        bestValue_ = bestValue + bestStep_ * slopeTest_;
        otherValue_ = otherValue + otherStep_ * slopeTest_;
        bestSlope_ = bestSlope + slopeTest_;
        otherSlope_ = otherSlope + slopeTest_;
    } else {
        safeguardedStep(bestStep_, bestValue_, bestSlope_, otherStep_, otherValue_, otherSlope_,
                        step, F, slope, bracketed_, intervalLow_, intervalHigh_, stepInfo_);
    }

    // Bisect when the interval has not shrunk enough over two updates.
    if (bracketed_) {
        if (std::abs(otherStep_ - bestStep_) >= shrinkFactor * previousWidth_) {
            step = bestStep_ + bisection * (otherStep_ - bestStep_);
        }
        previousWidth_ = width_;
        width_ = std::abs(otherStep_ - bestStep_);
    }

    chooseTrial(settings, N, X, S, step, stepTolerance, maxEvaluations, INFO,
                lineSearchEvaluations, startStore);
}

void LineSearch::chooseTrial(const OptimizerSettings& settings, int N, double* X,
                             const double* S, double& step, double stepTolerance,
                             int maxEvaluations, int& INFO, int lineSearchEvaluations,
                             const double* startStore) {
    constexpr double extrapolation = 4.0;

    if (bracketed_) {
        intervalLow_ = std::min(bestStep_, otherStep_);
        intervalHigh_ = std::max(bestStep_, otherStep_);
    } else {
        intervalLow_ = bestStep_;
        intervalHigh_ = step + extrapolation * (step - bestStep_);
    }
    step = std::max(step, settings.minStep);
    step = std::min(step, settings.maxStep);

    // When the search cannot go on, evaluate the best step once more; the
    // tests on the next entry then end the search there.
    if ((bracketed_ && (step <= intervalLow_ || step >= intervalHigh_)) ||
        lineSearchEvaluations >= maxEvaluations - 1 || stepInfo_ == 0 ||
        (bracketed_ && intervalHigh_ - intervalLow_ <= stepTolerance * intervalHigh_)) {
        step = bestStep_;
    }
    for (int j = 0; j < N; ++j) X[j] = startStore[j] + step * S[j];
    INFO = line_search_info::evaluate;
}

}  // namespace mirel::optimizer
