// The L x L loops of the forward-backward pass over one position: the
// products by the transition matrix and the expected counts of the edge
// features. Every entry keeps its own fixed order of IEEE additions and
// multiplications, so the loops give the same bits however they are
// vectorised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/wide_loops.h"

namespace mirel::trainer {

// A square n x n matrix whose rows are padded with zeros to a multiple of
// four entries, so that a row is read in whole groups of four.
class LabelMatrix {
public:
    explicit LabelMatrix(std::int32_t n = 0)
        : n_(n), stride_((static_cast<std::size_t>(n) + 3) / 4 * 4), cells_(static_cast<std::size_t>(n) * stride_) {}

    std::int32_t size() const { return n_; }
    std::size_t stride() const { return stride_; }
    double& at(std::int32_t row, std::int32_t column) {
        return cells_[static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(column)];
    }
    double* data() { return cells_.data(); }
    const double* data() const { return cells_.data(); }

private:
    std::int32_t n_;
    std::size_t stride_;
    std::vector<double> cells_;
};

// out[i] = sum_j matrix[j][i] * in[j] for i < n, each sum from 0.0 in
// increasing j.
void productByRows(double* out, const LabelMatrix& matrix, const double* in);

// out[y][y'] += beta[y] * (potential[y] * previousAlpha[y'] * mByLabel[y][y']) * a
// over all cells, padding included; previousAlpha holds a padded row. With
// a = 1.0 the last product changes no bit.
void addEdgeBlock(LabelMatrix& out, const LabelMatrix& mByLabel, double a, const double* beta,
                  const double* potential, const double* previousAlpha);

// gradient[y * n + y'] -= expected[y][y'] / normaliser for the n x n cells,
// and every entry of expected, padding included, back to 0.0.
void foldEdgeBlock(double* gradient, LabelMatrix& expected, double normaliser);

}  // namespace mirel::trainer
