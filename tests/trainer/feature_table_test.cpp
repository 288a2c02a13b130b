#include "trainer/feature_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/trainer/engine_fixtures.h"

namespace mirel::trainer {
namespace {

using testing::makeRandomModel;
using testing::RandomModelShape;

// Filled in parts, by any number of parts, the table holds the bits of one
// built whole: with values of 1.0 (walked by feature) and with other values
// (walked by slot).
TEST(FeatureTable, FillingInPartsGivesTheBitsOfOneBuild) {
    for (const bool unitValues : {true, false}) {
        SCOPED_TRACE(unitValues ? "values of 1.0" : "other values");
        RandomModelShape shape;
        shape.labels = 3;
        shape.predicates = 50;
        auto model = makeRandomModel(6, shape);
        if (!unitValues) {
            for (std::size_t i = 0; i < model->stateIds.size(); i += 7) {
                model->generator.features[static_cast<std::size_t>(model->stateIds[i])].value = 0.5f;
            }
        }
        const double* weights = model->generator.weights.data();
        FeatureTable whole;
        whole.build(model->generator, weights);
        ASSERT_EQ(whole.unitValues(), unitValues);
        for (const std::size_t parts : {2u, 3u, 7u, 200u}) {
            FeatureTable table;
            table.layOut(model->generator);
            for (std::size_t part = parts; part-- > 0;) table.fill(weights, part, parts);
            ASSERT_EQ(table.slotCount(), whole.slotCount());
            EXPECT_EQ(std::memcmp(table.columns().weighted, whole.columns().weighted,
                                  whole.slotCount() * sizeof(double)),
                      0)
                << parts << " parts";
        }
    }
}

}  // namespace
}  // namespace mirel::trainer
