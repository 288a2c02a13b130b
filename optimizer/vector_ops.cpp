#include "optimizer/vector_ops.h"

namespace mirel::optimizer {

// ddot: the first n%5 products are added one by one, then five at a time.
// Each group is added to the running sum left to right, so the result equals
// plain sequential summation; the unrolling is kept to mirror the kernel.
double dotProduct(int n, const double* a, const double* b) {
    double sum = 0.0;
    if (n <= 0) return sum;
    const int head = n % 5;
    for (int i = 0; i < head; ++i) sum = sum + a[i] * b[i];
    for (int i = head; i < n; i += 5) {
        sum = sum + a[i] * b[i] + a[i + 1] * b[i + 1] + a[i + 2] * b[i + 2] +
              a[i + 3] * b[i + 3] + a[i + 4] * b[i + 4];
    }
    return sum;
}

// daxpy: the first n%4 elements one by one, then four at a time.
void addScaled(int n, double factor, const double* x, double* y) {
    if (n <= 0 || factor == 0.0) return;
    const int head = n % 4;
    for (int i = 0; i < head; ++i) y[i] = y[i] + factor * x[i];
    for (int i = head; i < n; i += 4) {
        y[i] = y[i] + factor * x[i];
        y[i + 1] = y[i + 1] + factor * x[i + 1];
        y[i + 2] = y[i + 2] + factor * x[i + 2];
        y[i + 3] = y[i + 3] + factor * x[i + 3];
    }
}

}  // namespace mirel::optimizer
