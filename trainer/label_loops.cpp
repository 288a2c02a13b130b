#include "trainer/label_loops.h"

#include <algorithm>

namespace mirel::trainer {

namespace {

// Four doubles in one register (two halves without AVX).
typedef double Lanes __attribute__((vector_size(32)));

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
            __builtin_memcpy(&entries, row + 4 * b, sizeof entries);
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

MIREL_WIDE_LOOPS void addUnitEdgeBlock(std::int32_t n, double* __restrict out, const double* __restrict mByLabel,
                                       const double* __restrict beta, const double* __restrict potential,
                                       const double* __restrict previousAlpha) {
    for (std::int32_t y = 0; y < n; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(n);
        const double b = beta[y];
        const double v = potential[y];
        const double* __restrict m = mByLabel + row;
        double* __restrict cells = out + row;
        for (std::int32_t previous = 0; previous < n; ++previous) {
            cells[previous] += b * (v * previousAlpha[previous] * m[previous]);
        }
    }
}

MIREL_WIDE_LOOPS void addEdgeBlock(std::int32_t n, double* __restrict out, const double* __restrict mByLabel,
                                   const double* __restrict values, double a, const double* __restrict beta,
                                   const double* __restrict potential, const double* __restrict previousAlpha) {
    for (std::int32_t y = 0; y < n; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(n);
        const double b = beta[y];
        const double v = potential[y];
        const double* __restrict m = mByLabel + row;
        const double* __restrict value = values + row;
        double* __restrict cells = out + row;
        for (std::int32_t previous = 0; previous < n; ++previous) {
            cells[previous] += b * (v * previousAlpha[previous] * m[previous] * value[previous]) * a;
        }
    }
}

MIREL_WIDE_LOOPS void foldSums(std::size_t n, double* __restrict gradient, double* __restrict expected,
                               double normaliser) {
    for (std::size_t i = 0; i < n; ++i) {
        gradient[i] -= expected[i] / normaliser;
        expected[i] = 0.0;
    }
}

}  // namespace mirel::trainer
