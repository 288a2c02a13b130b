#include "trainer/gradient_reduction.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "tests/trainer/engine_fixtures.h"
#include "tests/trainer/reference_engine.h"
#include "trainer/feature_table.h"

namespace mirel::trainer {
namespace {

using testing::makeRandomModel;
using testing::RandomModelShape;
using testing::sameBits;

// Three workers' sums over shares of a random model, added in chunks of 5
// entries. A worker adds its sums to a chunk only once its share is closed,
// the caller has released the gradient and the worker before it is past
// that chunk: chunk by chunk (addNextChunk), or all its chunks and then
// those of the others while any is left (addSums). The bits are those of
// adding the workers' sums one after another. A worker that skips the run
// holds up nobody.
TEST(GradientReduction, WorkersAddTheirSumsChunkByChunkInCreationOrder) {
    RandomModelShape shape;
    shape.sequences = 12;
    auto model = makeRandomModel(7, shape);
    const double* weights = model->generator.weights.data();
    FeatureTable table;
    table.build(model->generator, weights);
    const std::int32_t labels = model->options.labelCount;
    const std::size_t features = static_cast<std::size_t>(model->generator.featureCount());
    ASSERT_GT(features, 10u);

    constexpr std::size_t kWorkers = 3;
    std::vector<std::unique_ptr<SequenceWorkspace>> workspaces;
    std::vector<std::unique_ptr<ShareQueue>> queues;
    std::vector<const SequenceWorkspace*> sums;
    std::vector<ShareQueue*> queuePointers;
    for (std::size_t j = 0; j < kWorkers; ++j) {
        auto& workspace = *workspaces.emplace_back(
            std::make_unique<SequenceWorkspace>(labels, static_cast<std::int32_t>(features)));
        workspace.beginEvaluation(model->generator, weights, &table);
        for (std::size_t i = 4 * j; i < 4 * j + 4; ++i) workspace.addSequence(model->data[i]);
        queues.push_back(std::make_unique<ShareQueue>(workspace));
        sums.push_back(&workspace);
        queuePointers.push_back(queues.back().get());
    }
    // The caller's terms, with -0.0 where a weight is zero.
    std::vector<double> start(features, -0.0);
    for (std::size_t l = 0; l < features; l += 3) start[l] = 0.25 * static_cast<double>(l % 7);
    std::vector<double> expected = start;
    for (const SequenceWorkspace* share : sums) share->addGradientTo(expected.data());

    GradientReduction reduction;
    reduction.bind(sums, queuePointers, features, 5);
    auto begin = [&] {
        reduction.reset();
        for (std::size_t j = 0; j < kWorkers; ++j) queues[j]->reset(4 * j, 4 * j + 4);
    };
    begin();
    std::vector<double> gradient = start;
    EXPECT_FALSE(reduction.addNextChunk(0)) << "before the release";
    reduction.release(gradient.data());
    EXPECT_FALSE(reduction.addNextChunk(0)) << "share 0 is open";
    queues[0]->close();
    queues[1]->close();
    EXPECT_FALSE(reduction.addNextChunk(1)) << "worker 0 is not past chunk 0";
    EXPECT_TRUE(reduction.addNextChunk(0));
    EXPECT_TRUE(reduction.addNextChunk(1));
    EXPECT_FALSE(reduction.addNextChunk(1)) << "worker 0 is not past chunk 1";
    EXPECT_FALSE(reduction.addNextChunk(2)) << "share 2 is open";
    queues[2]->close();
    // Worker 1 also adds the sums of the others to the chunks it can.
    reduction.addSums(1);
    for (std::size_t worker : {0, 2}) EXPECT_FALSE(reduction.addNextChunk(worker)) << "every chunk is added";
    reduction.addSums(0);
    EXPECT_TRUE(sameBits(gradient, expected));

    begin();
    reduction.release(gradient.data());
    reduction.skip(0);
    queues[1]->close();
    EXPECT_TRUE(reduction.addNextChunk(1)) << "worker 0 skipped the run";
}

}  // namespace
}  // namespace mirel::trainer
