// Fixed-size numeric containers of the per-sequence arithmetic (sizes are
// the number of labels L) and the matrix-vector product.
#pragma once

#include <cstdint>
#include <vector>

namespace mirel {

class DoubleVector {
public:
    explicit DoubleVector(std::int32_t length = 0) : values_(static_cast<std::size_t>(length)) {}

    std::int32_t size() const { return static_cast<std::int32_t>(values_.size()); }
    // Copies the other's elements, taking its length when it differs.
    void assign(const DoubleVector& other) { values_ = other.values_; }
    void fill(double value);
    double& at(std::int32_t index) { return values_[static_cast<std::size_t>(index)]; }
    double at(std::int32_t index) const { return values_[static_cast<std::size_t>(index)]; }
    // Sum in index order, from 0.0.
    double sum() const;
    void scale(double factor);
    // Element-wise product in place over this vector's length.
    void multiply(const DoubleVector& other);

    double* data() { return values_.data(); }
    const double* data() const { return values_.data(); }

private:
    std::vector<double> values_;
};

// Row-major rows x columns matrix in one block.
class DoubleMatrix {
public:
    DoubleMatrix(std::int32_t rows = 0, std::int32_t columns = 0)
        : rows_(rows), columns_(columns),
          cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}

    std::int32_t rows() const { return rows_; }
    std::int32_t columns() const { return columns_; }
    void fill(double value);
    double& at(std::int32_t row, std::int32_t column) {
        return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                      static_cast<std::size_t>(column)];
    }
    double at(std::int32_t row, std::int32_t column) const {
        return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                      static_cast<std::size_t>(column)];
    }
    double* data() { return cells_.data(); }
    const double* data() const { return cells_.data(); }

private:
    std::int32_t rows_;
    std::int32_t columns_;
    std::vector<double> cells_;
};

// out[i] = sum_j matrix[i][j] * vector[j] (transposed: matrix[j][i]), each
// sum from 0.0 in increasing j; nothing is written for n <= 0. `out` must
// not be `vector`.
void matrixVectorProduct(std::int32_t n, DoubleVector& out, const DoubleMatrix& matrix,
                         const DoubleVector& vector, bool transposed);

}  // namespace mirel
