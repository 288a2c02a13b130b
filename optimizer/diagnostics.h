// Everything the minimiser writes: its error messages and its progress
// reports. Each text is one formatted write statement of the Fortran run-time
// library (libf2c) on a Fortran unit; unit 6 is C stdio's stdout, so these
// lines stay in order with printf and iostream output.
#pragma once

namespace mirel::optimizer {

// The line-search curvature tolerance was too small and has been reset.
void writeGtolNotice(int unit);
// LBFGS status -1: the line search ended with result code `info`.
void writeLineSearchFailed(int unit, int info);
// LBFGS status -2: element `index` (1-based) of the diagonal is not positive.
void writeDiagonalNotPositive(int unit, int index);
// LBFGS status -3: N or M is not positive.
void writeImproperInput(int unit);
// The line search was handed a direction along which F does not decrease.
void writeNotDescentDirection(int unit);

// Monitoring report of LBFGS: the start report when `iteration` is 0,
// otherwise the report after a successful line search. printControl[0] sets
// how often iteration lines appear (0: first and final only; k > 0: every
// k-th from the first, and the final one), printControl[1] how much detail
// (>= 1: X and G in the start report; > 1: a column header before later
// lines; 2: X after each line; 3: X and G).
void reportProgress(int unit, const int printControl[2], int iteration, int evaluationCount,
                    double GNORM, int N, int M, const double* X, double F, const double* G,
                    double step, bool finished);

}  // namespace mirel::optimizer
