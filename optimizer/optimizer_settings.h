// Settings read by the minimiser, its line search and its diagnostics.
#pragma once

namespace mirel::optimizer {

struct OptimizerSettings {
    int reportUnit = 6;     // output unit of the progress reports, kept in the saved state
    int errorUnit = 6;      // the error messages are written only when > 0
    double GTOL = 0.9;      // curvature tolerance of the line search
    double minStep = 1e-20; // smallest step the line search may take
    double maxStep = 1e20;  // largest step the line search may take
};

}  // namespace mirel::optimizer
