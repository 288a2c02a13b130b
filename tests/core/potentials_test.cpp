/*
 * Checks that edge and state potentials are the exponentials of weighted feature sums, on a
 * three-label model whose feature ids are known. Each test sets a few weights by id and leaves the
 * rest at zero, so an entry no set weight touches must be exp(0) = 1. The comparisons are exact,
 * so the expected values repeat the same arithmetic instead of rounded constants.
 */
#include "core/potentials.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/edge_features.h"
#include "tests/support/state_table_access.h"

namespace mirel {
namespace {

// Edge features take ids 0 to 8, as label * 3 + previous label. The generator keeps a pointer to
// the options member, so a copied model would still point at the original's options.
struct ThreeLabelModel {
    ThreeLabelModel() {
        options.labelCount = 3;
        generator.options = &options;
        testing::addEveryEdgeFeature(generator, 3);
        Feature unigram(0, std::string("w=a"));
        generator.addFeature(unigram);  // id 9
        Feature other(2, std::string("w=a"));
        generator.addFeature(other);    // id 10
        Feature bigram;
        bigram.setState(1, 2, "Bx");
        generator.addFeature(bigram);   // id 11
        generator.buildEdgeCache();
        // Comes after the last addFeature, so that ids 9 to 11 have weights too.
        generator.allocateWeights();
    }
    Options options;
    FeatureGenerator generator;
};

TEST(Potentials, EdgePotentialsExponentiateScaledEdgeWeights) {
    ThreeLabelModel model;
    model.options.edgeFeatureWeight = 0.5;
    model.generator.weights[1 * 3 + 0] = 0.4;   // label 1 after label 0
    model.generator.weights[2 * 3 + 2] = -2.0;  // label 2 after label 2
    DoubleMatrix matrix(3, 3);
    computeEdgePotentials(model.generator, matrix, model.generator.weights.data());
    // The matrix is indexed [previous][label], the other way round from the weight ids: weight 1 *
    // 3 + 0 shows up at (0, 1).
    for (std::int32_t previous = 0; previous < 3; ++previous) {
        for (std::int32_t label = 0; label < 3; ++label) {
            double expected = 1.0;
            if (previous == 0 && label == 1) expected = std::exp(0.4 * 0.5);
            if (previous == 2 && label == 2) expected = std::exp(-2.0 * 0.5);
            EXPECT_EQ(matrix.at(previous, label), expected) << previous << " -> " << label;
        }
    }

    // The weights stay set and the matrix is reused: entry (0, 1) held exp(0.2), so reading 1.0
    // proves it was written afresh.
    model.generator.edgeFeatures.clear();  // edge features switched off
    computeEdgePotentials(model.generator, matrix, model.generator.weights.data());
    EXPECT_EQ(matrix.at(0, 1), 1.0);
}

// A feature listed twice counts twice; a bigram state feature counts for its
// label whatever the previous label; edge weight does not apply.
TEST(Potentials, StatePotentialsSumListedFeatures) {
    ThreeLabelModel model;
    model.options.edgeFeatureWeight = 0.5;
    auto& features = model.generator.features;
    model.generator.weights[9] = 0.3;
    model.generator.weights[10] = -1.0;
    model.generator.weights[11] = 0.25;
    Sequence sequence(2);
    // Takes pointers into the features vector, so no feature may be added after this.
    testing::attachStateFeatures(model.generator, sequence[1], {&features[9], &features[11], &features[9], &features[10]});
    DoubleVector vector(3);
    computeStatePotentials(model.generator, sequence, 1, vector, model.generator.weights.data());
    EXPECT_EQ(vector.at(0), std::exp(0.3 + 0.3));
    EXPECT_EQ(vector.at(1), std::exp(0.25));
    EXPECT_EQ(vector.at(2), std::exp(-1.0));
    // Position 0 lists no features. The vector still holds exp(0.6) for label 0 from the call
    // before, so 1.0 shows that old values are overwritten.
    computeStatePotentials(model.generator, sequence, 0, vector, model.generator.weights.data());
    EXPECT_EQ(vector.at(0), 1.0);
}

}  // namespace
}  // namespace mirel
