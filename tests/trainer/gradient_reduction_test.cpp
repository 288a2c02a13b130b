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

// Three shares of a random model. Each range of the gradient receives the
// shares' sums in creation order, whether a share is added early, while
// later ones are still open (addClosed), or at the end (addPart): the bits
// are those of adding the shares one after another. A share is never added
// before the caller has released the gradient, before the shares in front
// of it, or twice.
TEST(GradientReduction, AddsClosedSharesInCreationOrderOnce) {
    RandomModelShape shape;
    shape.sequences = 12;
    auto model = makeRandomModel(7, shape);
    const double* weights = model->generator.weights.data();
    FeatureTable table;
    table.build(model->generator, weights);
    const std::int32_t labels = model->options.labelCount;
    const std::int32_t features = model->generator.featureCount();

    constexpr std::size_t kShares = 3;
    std::vector<std::unique_ptr<SequenceWorkspace>> workspaces;
    std::vector<std::unique_ptr<ShareQueue>> queues;
    std::vector<const SequenceWorkspace*> sums;
    std::vector<ShareQueue*> queuePointers;
    for (std::size_t j = 0; j < kShares; ++j) {
        auto& workspace = *workspaces.emplace_back(std::make_unique<SequenceWorkspace>(labels, features));
        workspace.beginEvaluation(model->generator, weights, &table);
        for (std::size_t i = 4 * j; i < 4 * j + 4; ++i) workspace.addSequence(model->data[i]);
        queues.push_back(std::make_unique<ShareQueue>(workspace));
        queues.back()->reset(4 * j, 4 * j + 4);
        sums.push_back(&workspace);
        queuePointers.push_back(queues.back().get());
    }
    std::vector<double> expected(static_cast<std::size_t>(features), -0.0);
    for (std::size_t l = 0; l < expected.size(); l += 3) expected[l] = 0.25 * static_cast<double>(l % 7);
    std::vector<double> gradient = expected;
    for (const SequenceWorkspace* share : sums) share->addGradientTo(expected.data());

    GradientReduction reduction;
    reduction.bind(sums, queuePointers, static_cast<std::size_t>(features));
    reduction.reset();
    queues[0]->close();
    EXPECT_FALSE(reduction.addClosed(0)) << "before the release";
    reduction.release(gradient.data());
    EXPECT_TRUE(reduction.addClosed(0));
    EXPECT_FALSE(reduction.addClosed(0)) << "share 1 is open";
    queues[2]->close();
    EXPECT_TRUE(reduction.addClosed(1)) << "share 0 to range 1";
    EXPECT_FALSE(reduction.addClosed(1)) << "share 2 waits for share 1";
    queues[1]->close();
    EXPECT_TRUE(reduction.addClosed(1));
    for (std::size_t part = 0; part < kShares; ++part) reduction.addPart(part);
    EXPECT_FALSE(reduction.addClosed(2)) << "every share is added";
    EXPECT_TRUE(sameBits(gradient, expected));
}

}  // namespace
}  // namespace mirel::trainer
