/*
 * Does in-place vector arithmetic and the matrix-vector product on contiguous doubles; lengths are
 * the caller's duty.
 */
#include "core/dense.h"

#include <algorithm>

namespace mirel {

void DoubleVector::fill(double value) { std::fill(values_.begin(), values_.end(), value); }

double DoubleVector::sum() const {
    double total = 0.0;
    for (double value : values_) total += value;
    return total;
}

void DoubleVector::scale(double factor) {
    for (double& value : values_) value *= factor;
}

void DoubleVector::multiply(const DoubleVector& other) {
    // `other` must be at least as long as this vector; its elements beyond that length are
    // ignored.
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] *= other.values_[i];
}

void DoubleMatrix::fill(double value) { std::fill(cells_.begin(), cells_.end(), value); }

void matrixVectorProduct(std::int32_t n, DoubleVector& out, const DoubleMatrix& matrix,
                         const DoubleVector& vector, bool transposed) {
    if (n <= 0) return;
    const double* in = vector.data();
    double* result = out.data();
    if (!transposed) {
        for (std::int32_t i = 0; i < n; ++i) {
            // Rows are stepped by the matrix's own column count, so an n below its size takes the
            // top left n x n corner.
            const double* row = matrix.data() + static_cast<std::size_t>(i) * matrix.columns();
            double sum = 0.0;
            for (std::int32_t j = 0; j < n; ++j) sum += row[j] * in[j];
            result[i] = sum;
        }
        return;
    }
    // Row vector times matrix: every out[i] still adds its terms in
    // increasing j; walking the rows in order keeps the access contiguous.
    for (std::int32_t i = 0; i < n; ++i) result[i] = 0.0;
    // With rows (1, 2) and (3, 4) and `in` = (5, 6), the result goes from (0, 0) to (5, 10) and
    // then to (23, 34).
    for (std::int32_t j = 0; j < n; ++j) {
        const double* row = matrix.data() + static_cast<std::size_t>(j) * matrix.columns();
        const double factor = in[j];
        for (std::int32_t i = 0; i < n; ++i) result[i] += row[i] * factor;
    }
}

}  // namespace mirel
