/*
 * Checks the dense vector and matrix operations for exact results, rounding included. Two helpers
 * convert between DoubleVector and std::vector so that contents can be compared with plain
 * equality, and directProduct is the slow reference for matrixVectorProduct. Several cases use
 * numbers whose sum depends on the order of addition, which ties the operations to increasing
 * index order.
 */
#include "core/dense.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mirel {
namespace {

DoubleVector vectorOf(const std::vector<double>& values) {
    DoubleVector vector(static_cast<std::int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) vector.at(static_cast<std::int32_t>(i)) = values[i];
    return vector;
}

std::vector<double> valuesOf(const DoubleVector& vector) {
    // The copy takes exactly size() values, so a comparison checks the length as well as the
    // contents.
    return std::vector<double>(vector.data(), vector.data() + vector.size());
}

TEST(DoubleVector, AssignKeepsStorageOfEqualLengthAndTakesOtherLengths) {
    DoubleVector target = vectorOf({1.0, 2.0, 3.0});
    // The address is noted before the assignment; finding it unchanged afterwards shows that the
    // values were copied into the existing storage.
    const double* storage = target.data();
    target.assign(vectorOf({4.0, 5.0, 6.0}));
    EXPECT_EQ(target.data(), storage);
    EXPECT_EQ(valuesOf(target), (std::vector<double>{4.0, 5.0, 6.0}));

    target.assign(vectorOf({7.0}));
    EXPECT_EQ(target.size(), 1);
    EXPECT_EQ(valuesOf(target), std::vector<double>{7.0});
}

TEST(DoubleVector, SumAddsInIndexOrderFromZero) {
    EXPECT_EQ(DoubleVector(0).sum(), 0.0);
    // 1 + 1e16 rounds to 1e16, so index order gives 0; the reverse order would give 1.
    EXPECT_EQ(vectorOf({1.0, 1e16, -1e16}).sum(), 0.0);
}

TEST(DoubleVector, MultiplyCoversTheReceiverOnly) {
    DoubleVector target = vectorOf({2.0, 3.0});
    // The operand may be longer than the receiver: 2*5 and 3*7 are formed, and 11 has no partner
    // and is ignored.
    target.multiply(vectorOf({5.0, 7.0, 11.0}));
    EXPECT_EQ(valuesOf(target), (std::vector<double>{10.0, 21.0}));
}

// out[i] = sum_j m(i, j) v(j), or m(j, i) v(j) when transposed, each from 0.0
// in increasing j.
std::vector<double> directProduct(std::int32_t n, const DoubleMatrix& matrix, const DoubleVector& vector,
                                  bool transposed) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        // Floating-point addition is not associative, so the reference has to start at 0.0 and add
        // in the same order as the product under test; another order could differ in the last
        // bits.
        double sum = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            sum += (transposed ? matrix.at(j, i) : matrix.at(i, j)) * vector.at(j);
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
    return out;
}

TEST(MatrixVectorProduct, SmallCases) {
    DoubleMatrix matrix(2, 2);
    matrix.fill(0.0);
    // With m(0, 1) = 2 as the single nonzero entry, the two directions can not be confused:
    // transposed, v(0) = 1 reaches out[1]; otherwise v(1) = 1 reaches out[0].
    matrix.at(0, 1) = 2.0;
    DoubleVector out(2);
    matrixVectorProduct(2, out, matrix, vectorOf({1.0, 0.0}), true);
    EXPECT_EQ(valuesOf(out), (std::vector<double>{0.0, 2.0}));
    matrixVectorProduct(2, out, matrix, vectorOf({0.0, 1.0}), false);
    EXPECT_EQ(valuesOf(out), (std::vector<double>{2.0, 0.0}));

    // A size of zero or below must write nothing, so the 8 and 9 placed here survive both calls.
    out = vectorOf({8.0, 9.0});
    matrixVectorProduct(0, out, matrix, vectorOf({1.0, 1.0}), false);
    matrixVectorProduct(-1, out, matrix, vectorOf({1.0, 1.0}), true);
    EXPECT_EQ(valuesOf(out), (std::vector<double>{8.0, 9.0}));
}

// Both directions give the bits of the direct formula, also where the order
// of the terms decides the result and on a matrix larger than n x n.
TEST(MatrixVectorProduct, MatchesDirectFormulaToTheBit) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (std::int32_t n : {1, 3, 7, 23}) {
        // The extra row and columns hold nonzero values too, so stepping through the rows with n
        // in place of the real width, or reading past n, would change the result.
        DoubleMatrix matrix(n + 1, n + 2);
        for (std::int32_t i = 0; i < n + 1; ++i) {
            // The exponent runs from -15 to 15, which gives terms of very different magnitude, so
            // a changed order of addition is likely to show in the rounding.
            for (std::int32_t j = 0; j < n + 2; ++j) matrix.at(i, j) = std::exp(value(random) * 5);
        }
        DoubleVector vector(n + 1);
        for (std::int32_t j = 0; j < n + 1; ++j) vector.at(j) = value(random);
        for (bool transposed : {false, true}) {
            DoubleVector out(n);
            matrixVectorProduct(n, out, matrix, vector, transposed);
            EXPECT_EQ(valuesOf(out), directProduct(n, matrix, vector, transposed))
                << "n " << n << (transposed ? ", transposed" : "");
        }
    }

    // Column 0 holds 1, 1e16 and -1e16. Added downwards, the 1 is lost in 1e16 and the sum is 0;
    // added upwards it would be 1.
    DoubleMatrix cancelling(3, 3);
    cancelling.fill(0.0);
    cancelling.at(0, 0) = 1.0;
    cancelling.at(1, 0) = 1e16;
    cancelling.at(2, 0) = -1e16;
    DoubleVector out(3);
    matrixVectorProduct(3, out, cancelling, vectorOf({1.0, 1.0, 1.0}), true);
    EXPECT_EQ(out.at(0), 0.0);
}

}  // namespace
}  // namespace mirel
