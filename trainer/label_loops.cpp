#include "trainer/label_loops.h"

#include <algorithm>

namespace mirel::trainer {

namespace {

using lanes::Lanes;
using lanes::load;
using lanes::store;

// Outputs first ... first + 4 * kBlocks - 1 of productByRows, kept in
// registers over the whole walk of the rows; only those below n are stored.
template <int kBlocks>
inline __attribute__((always_inline)) void productBlock(std::int32_t n, std::size_t stride, std::int32_t first,
                                                        double* __restrict out, const double* __restrict matrix,
                                                        const double* __restrict in) {
    Lanes sums[kBlocks] = {};
    const double* row = matrix + first;
    for (std::int32_t j = 0; j < n; ++j, row += stride) {
        const Lanes factor = {in[j], in[j], in[j], in[j]};
        for (int b = 0; b < kBlocks; ++b) {
            Lanes entries;
            load(entries, row + 4 * b);
            sums[b] += entries * factor;
        }
    }
    const std::int32_t count = std::min(n - first, 4 * kBlocks);
    for (std::int32_t i = 0; i < count; ++i) out[first + i] = sums[i / 4][i % 4];
}

}  // namespace

// Up to 24 outputs are summed at a time in six registers, so the sums are
// not stored and reloaded for every row.
MIREL_WIDE_LOOPS void productByRows(double* __restrict out, const LabelMatrix& matrix, const double* __restrict in) {
    const std::int32_t n = matrix.size();
    const std::size_t stride = matrix.stride();
    const double* cells = matrix.data();
    for (std::int32_t first = 0; first < n; first += 24) {
        // The groups of four that hold outputs; the padding keeps them in the row.
        switch (std::min<std::int32_t>(6, (n - first + 3) / 4)) {
        case 6: productBlock<6>(n, stride, first, out, cells, in); break;
        case 5: productBlock<5>(n, stride, first, out, cells, in); break;
        case 4: productBlock<4>(n, stride, first, out, cells, in); break;
        case 3: productBlock<3>(n, stride, first, out, cells, in); break;
        case 2: productBlock<2>(n, stride, first, out, cells, in); break;
        default: productBlock<1>(n, stride, first, out, cells, in); break;
        }
    }
}

// The rows are walked over their padding too, in groups of four; the
// padding cells receive terms no one reads.
MIREL_WIDE_LOOPS void addEdgeBlock(LabelMatrix& out, const LabelMatrix& mByLabel, double a,
                                   const double* __restrict beta, const double* __restrict potential,
                                   const double* __restrict previousAlpha) {
    const std::int32_t n = out.size();
    const std::size_t stride = out.stride();
    double* __restrict cells = out.data();
    const double* __restrict m = mByLabel.data();
    const Lanes weight = {a, a, a, a};
    for (std::int32_t y = 0; y < n; ++y, cells += stride, m += stride) {
        const Lanes b = {beta[y], beta[y], beta[y], beta[y]};
        const Lanes v = {potential[y], potential[y], potential[y], potential[y]};
        for (std::size_t previous = 0; previous < stride; previous += 4) {
            Lanes alpha, transition, sum;
            load(alpha, previousAlpha + previous);
            load(transition, m + previous);
            load(sum, cells + previous);
            sum += b * (v * alpha * transition) * weight;
            store(cells + previous, sum);
        }
    }
}

MIREL_WIDE_LOOPS void foldEdgeBlock(double* __restrict gradient, LabelMatrix& expected, double normaliser) {
    const std::int32_t n = expected.size();
    const std::size_t stride = expected.stride();
    double* __restrict cells = expected.data();
    for (std::int32_t y = 0; y < n; ++y, cells += stride, gradient += n) {
        for (std::int32_t previous = 0; previous < n; ++previous) gradient[previous] -= cells[previous] / normaliser;
        for (std::size_t previous = 0; previous < stride; ++previous) cells[previous] = 0.0;
    }
}

}  // namespace mirel::trainer
