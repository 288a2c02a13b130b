// Everything the minimiser writes: its error messages and its progress
// reports, in the layout of the Fortran FORMATs they come from (Iw right-
// justified, w asterisks when it does not fit; 1PD10.3 as sign or blank,
// d.ddd, E and a signed two-digit exponent, the E dropped for three digits).
// Each text goes to an output the caller chooses; without one, to standard
// output through C stdio, in order with printf and iostream output.
#pragma once

#include <functional>
#include <string_view>

namespace mirel::optimizer {

// Receives each text whole; empty: standard output.
using DiagnosticOutput = std::function<void(std::string_view)>;

// The line-search curvature tolerance was too small and has been reset.
void writeGtolNotice(const DiagnosticOutput& output);
// LBFGS status -1: the line search ended with result code `info`.
void writeLineSearchFailed(const DiagnosticOutput& output, int info);
// LBFGS status -2: element `index` (1-based) of the diagonal is not positive.
void writeDiagonalNotPositive(const DiagnosticOutput& output, int index);
// LBFGS status -3: N or M is not positive.
void writeImproperInput(const DiagnosticOutput& output);
// The line search was handed a direction along which F does not decrease.
void writeNotDescentDirection(const DiagnosticOutput& output);

// Monitoring report of LBFGS: the start report when `iteration` is 0,
// otherwise the report after a successful line search. printControl[0] sets
// how often iteration lines appear (0: first and final only; k > 0: every
// k-th from the first, and the final one), printControl[1] how much detail
// (>= 1: X and G in the start report; > 1: a column header before later
// lines; 2: X after each line; 3: X and G).
void reportProgress(const DiagnosticOutput& output, const int printControl[2], int iteration,
                    int evaluationCount, double GNORM, int N, int M, const double* X, double F,
                    const double* G, double step, bool finished);

}  // namespace mirel::optimizer
