// The Moré–Thuente line search MCSRCH and its safeguarded step, both driven
// by reverse communication: MCSRCH puts a trial point in X and returns with
// INFO -1; the caller evaluates F and G there and calls again.
#pragma once

#include <utility>

#include "optimizer/diagnostics.h"
#include "optimizer/optimizer_settings.h"

namespace mirel::optimizer {

// Result codes of MCSRCH (INFO on return).
namespace line_search_info {
inline constexpr int evaluate = -1;          // X holds a trial point: evaluate F, G and call again
inline constexpr int rejected = 0;           // bad inputs, or S is not a descent direction
inline constexpr int converged = 1;          // sufficient decrease and curvature conditions hold
inline constexpr int intervalTooSmall = 2;   // relative width of the interval <= stepTolerance
inline constexpr int tooManyEvaluations = 3; // maxEvaluations reached
inline constexpr int atMinStep = 4;          // the step is at minStep
inline constexpr int atMaxStep = 5;          // the step is at maxStep
inline constexpr int noProgress = 6;         // rounding errors prevent progress
}  // namespace line_search_info

// One end of the interval of uncertainty, or the trial: a step and the
// function's value and slope there.
struct IntervalEnd {
    double step = 0.0;
    double value = 0.0;
    double slope = 0.0;
};

// One step of the safeguarded interval update. `best` is the end with the
// lowest value so far, `other` the other end of the interval of
// uncertainty. Updates the ends, `bracketed` and trial.step (kept within
// [low, high]) and returns the case used (1-4), or 0 when the inputs are
// rejected, in which case nothing changes.
int safeguardedStep(IntervalEnd& best, IntervalEnd& other, IntervalEnd& trial, bool& bracketed, double low,
                    double high);

// Everything a line search keeps between its reverse-communication calls.
struct LineSearchState {
    bool bracketed = false;   // the minimiser lies between the best and the other end
    bool firstStage = true;   // still updating on the modified function
    int stepInfo = 1;         // case of the last safeguarded step, 0 when it rejected its inputs
    double initialValue = 0.0;
    double initialSlope = 0.0;
    double slopeTest = 0.0;
    double width = 0.0;
    double previousWidth = 0.0;
    IntervalEnd best;
    IntervalEnd other;
    double intervalLow = 0.0;
    double intervalHigh = 0.0;
};

// One line search at a time, driven by reverse communication.
class LineSearch {
public:
    // Searches along S from X. Enter with INFO != -1 to begin a search, with
    // INFO -1 after evaluating F and G at the trial point. `startStore`
    // (N doubles) receives the start point. See line_search_info for INFO.
    void MCSRCH(const OptimizerSettings& settings, int N, double* X, double& F, const double* G,
                const double* S, double& step, double functionTolerance, double stepTolerance,
                int maxEvaluations, int& INFO, int& lineSearchEvaluations, double* startStore);

    const LineSearchState& state() const { return state_; }
    void restore(const LineSearchState& state) { state_ = state; }
    // Where its message goes (see diagnostics.h).
    void setOutput(DiagnosticOutput output) { output_ = std::move(output); }

private:
    void chooseTrial(const OptimizerSettings& settings, int N, double* X, const double* S,
                     double& step, double stepTolerance, int maxEvaluations, int& INFO,
                     int lineSearchEvaluations, const double* startStore);

    LineSearchState state_;
    DiagnosticOutput output_;
};

}  // namespace mirel::optimizer
