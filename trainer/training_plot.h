// The training chart (--plot) as an SVG document of 800 by 500: the
// penalised log-likelihood against elapsed seconds and, with -t, the
// held-out token accuracy (and chunk F1 with --chunks) against the cycle.
// Each series is a line with one point per cycle.
#pragma once

#include <string>

#include "trainer/training_curve.h"

namespace mirel::trainer {

std::string trainingPlot(const TrainingCurve& curve);

// The axis of a panel: [low, high] widened to whole ticks `step` apart, about
// five of them; a range of one value is widened around it.
struct Axis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
};
Axis niceAxis(double low, double high);

}  // namespace mirel::trainer
