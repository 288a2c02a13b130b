#include "trainer/slot_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/potentials.h"
#include "tests/trainer/engine_fixtures.h"

namespace mirel::trainer {
namespace {

using testing::makeRandomModel;
using testing::RandomModelShape;

// Filled in parts, by any number of parts, the table holds the bits of one
// built whole.
TEST(SlotTable, FillingInPartsGivesTheBitsOfOneBuild) {
    RandomModelShape shape;
    shape.labels = 3;
    shape.predicates = 50;
    auto model = makeRandomModel(6, shape);
    const double* weights = model->generator.weights.data();
    SlotTable whole;
    whole.build(model->generator, weights);
    ASSERT_TRUE(whole.fastLayout());
    for (const std::size_t parts : {2u, 3u, 7u, 200u}) {
        SlotTable table;
        table.layOut(model->generator);
        for (std::size_t part = parts; part-- > 0;) table.fill(weights, part, parts);
        ASSERT_EQ(table.slotCount(), whole.slotCount());
        EXPECT_EQ(std::memcmp(table.columns().weighted, whole.columns().weighted,
                              whole.slotCount() * sizeof(double)),
                  0)
            << parts << " parts";
    }
}

// V of every position of real training and test data read from the table
// has the bits of computeStatePotentials over the feature records: dense
// rows and sparse groups, unigram and (with -j 1) bigram predicates, test
// positions with predicates never seen in training.
TEST(SlotTable, StatePotentialsHaveTheBitsOfTheFeatureRecords) {
    for (const bool bigramState : {false, true}) {
        SCOPED_TRACE(bigramState ? "-j 1" : "-j 0");
        Options options;
        options.rareContextThreshold = options.rareFeatureThreshold = 0;
        options.bigramState = bigramState;
        DataSet train;
        DataSet test;
        CrfModel model;
        testing::buildExampleModel(model, options, train, &test, 300);
        FeatureGenerator& generator = model.generator;
        generator.allocateWeights();
        std::mt19937 random(5);
        std::uniform_real_distribution<double> weight(-0.5, 0.5);
        for (double& value : generator.weights) value = weight(random);

        SlotTable table;
        table.build(generator, generator.weights.data());
        ASSERT_GT(table.denseEnd(), 0u) << "no dense rows";
        const std::int32_t labels = options.labelCount;
        DoubleVector fromTable(labels);
        DoubleVector fromRecords(labels);
        for (const DataSet* data : {&train, &test}) {
            for (const Sequence& sequence : *data) {
                for (std::size_t k = 0; k < sequence.size(); ++k) {
                    table.statePotentials(sequence[k], fromTable);
                    computeStatePotentials(generator, sequence, static_cast<std::int32_t>(k), fromRecords,
                                           generator.weights.data());
                    ASSERT_EQ(std::memcmp(fromTable.data(), fromRecords.data(),
                                          static_cast<std::size_t>(labels) * sizeof(double)),
                              0)
                        << (data == &train ? "training" : "test") << " position " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace mirel::trainer
