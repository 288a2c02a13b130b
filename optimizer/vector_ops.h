// The two level-1 vector kernels of the minimiser, with the accumulation
// order of the reference BLAS ddot and daxpy (unit stride), so that every
// rounding is reproducible.
#pragma once

namespace mirel::optimizer {

// Sum of a[i]*b[i] over i < n, accumulated strictly left to right from 0;
// 0 when n <= 0.
double dotProduct(int n, const double* a, const double* b);

// y[i] += factor*x[i] for i < n; does nothing when n <= 0 or factor == 0
// (so a non-finite x cannot leak into y through a zero factor).
void addScaled(int n, double factor, const double* x, double* y);

}  // namespace mirel::optimizer
