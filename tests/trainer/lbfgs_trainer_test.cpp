/*
 * Evaluates the training objective at fixed weights, without running the optimiser, and checks
 * value, gradient and printed report. The options are set first, then bindObjective, createWorkers
 * and evaluateObjective are called in that order. A model without sequences isolates the penalty,
 * whose results are compared exactly; random sequences then test the whole gradient against
 * numerical differences.
 */
#include "trainer/lbfgs_trainer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/trainer/engine_fixtures.h"

namespace mirel::trainer {
namespace {

using testing::StdoutCapture;
using testing::closeTo;
using testing::EngineModel;
using testing::makeRandomModel;
using testing::RandomModelShape;

// Two labels give four edge features and no training sequences, so the
// objective is the penalty alone.
std::unique_ptr<EngineModel> penaltyOnlyModel(std::int32_t method, std::int32_t debugLevel) {
    RandomModelShape shape;
    shape.labels = 2;
    shape.sequences = 0;
    // Even with no predicates makeRandomModel adds one bigram state feature per label, so there
    // are 4+2 = 6 features before the resize.
    shape.predicates = 0;
    auto model = makeRandomModel(1, shape);
    model->generator.features.resize(4);  // drop the bigram state features
    // The expected numbers below derive from these weights: the squares sum to 5.25 (norm 2.29129)
    // and the absolute values to 3.5. The zero shows how the penalties treat a weight without a
    // sign.
    model->generator.weights = {1.0, -2.0, 0.0, 0.5};
    model->options.penaltyMethod = method;
    model->options.priorVariance = 4.0;
    model->options.debugLevel = debugLevel;
    return model;
}

struct PenaltyCase {
    const char* name;
    std::int32_t method;
    std::int32_t debugLevel;
    double value;
    std::vector<double> gradient;
    std::string output;
    double l1 = -1.0;  // C1 of --l1; negative: not given
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PenaltyCase; failures then show the row's name instead of its bytes.
void PrintTo(const PenaltyCase& row, std::ostream* out) { *out << row.name; }

const std::vector<PenaltyCase> kPenaltyCases = {
    {"Gaussian", 2, 1, -0.65625, {-0.25, 0.5, 0.0, -0.125},
     "\nIteration: 7\nLog-likelihood=-0.65625   L2 ||grad||=0.572822   L2 ||\xA6\xCB||=2.29129\n"},
    {"Laplacian", 1, 1, -0.4375, {-0.125, 0.125, 0.0, -0.125},
     "\nIteration: 7\nLog-likelihood=-0.4375   L2 ||grad||=0.216506   L2 ||\xA6\xCB||=2.29129\n"},
    {"NoneZero", 0, 1, 0.0, {0.0, 0.0, 0.0, 0.0},
     "no penalty\n\nIteration: 7\nLog-likelihood=0   L2 ||grad||=0   L2 ||\xA6\xCB||=2.29129\n"},
    {"NoneThree", 3, 1, 0.0, {0.0, 0.0, 0.0, 0.0},
     "no penalty\n\nIteration: 7\nLog-likelihood=0   L2 ||grad||=0   L2 ||\xA6\xCB||=2.29129\n"},
    {"QuietGaussian", 2, 0, -0.65625, {-0.25, 0.5, 0.0, -0.125}, ""},
    {"QuietNone", 0, 0, 0.0, {0.0, 0.0, 0.0, 0.0}, "no penalty\n"},
    // --l1 0.5 subtracts 0.5·3.5; the gradient is the smooth part's alone.
    {"ElasticNet", 2, 1, -2.40625, {-0.25, 0.5, 0.0, -0.125},
     "\nIteration: 7\nLog-likelihood=-2.40625   L2 ||grad||=0.572822   L2 ||\xA6\xCB||=2.29129\n"
     "Non-zero weights: 3 of 4\n",
     0.5},
    {"L1ReplacesLaplacian", 1, 1, -1.75, {0.0, 0.0, 0.0, 0.0},
     "\nIteration: 7\nLog-likelihood=-1.75   L2 ||grad||=0   L2 ||\xA6\xCB||=2.29129\nNon-zero weights: 3 of 4\n",
     0.5},
    {"L1WithoutPrior", 0, 0, -1.75, {0.0, 0.0, 0.0, 0.0}, "", 0.5},
};

// The leading colons are needed: inside mirel, plain testing would find mirel::testing instead of
// GoogleTest.
class Penalty : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(Penalty, ValueGradientAndReport) {
    const PenaltyCase& row = GetParam();
    auto model = penaltyOnlyModel(row.method, row.debugLevel);
    // The default of -1 leaves the option off; a row with 0 would switch it on.
    model->options.l1Given = row.l1 >= 0.0;
    model->options.l1Weight = row.l1;
    LbfgsTrainer trainer;
    trainer.bindObjective(model->generator);
    trainer.createWorkers(2);
    // Filled with 99 to show that the evaluation overwrites the gradient instead of adding to it.
    std::vector<double> gradient(4, 99.0);
    StdoutCapture captured;
    const double value = trainer.evaluateObjective(model->generator.weights.data(), gradient.data(), 7);
    EXPECT_EQ(captured.text(), row.output);
    // Exact comparison works because the expected values are binary fractions, such as 0.65625 =
    // 21/32.
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(gradient, row.gradient);
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Methods, Penalty, ::testing::ValuesIn(kPenaltyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Penalty, LaplacianAtZeroWeightsIsZero) {
    auto model = penaltyOnlyModel(1, 0);
    // The absolute value has no derivative at 0; the gradient there is expected to be 0.
    model->generator.weights.assign(4, 0.0);
    LbfgsTrainer trainer;
    trainer.bindObjective(model->generator);
    trainer.createWorkers(1);
    std::vector<double> gradient(4, 99.0);
    EXPECT_EQ(trainer.evaluateObjective(model->generator.weights.data(), gradient.data(), 1), 0.0);
    EXPECT_EQ(gradient, std::vector<double>(4, 0.0));
}

// Central differences of the whole objective (sequences plus penalty) at
// weights away from 0, where the Laplacian penalty is differentiable.
TEST(Objective, GradientMatchesFiniteDifferences) {
    for (std::int32_t method : {2, 1, 0}) {
        RandomModelShape shape;
        shape.labels = 3;
        shape.sequences = 6;
        shape.maxLength = 5;
        auto model = makeRandomModel(21, shape);
        std::mt19937 random(8);
        std::uniform_real_distribution<double> size(0.1, 0.8);
        // Sizes of at least 0.1 keep the step of 1e-5 from carrying a weight across 0, where the
        // Laplacian has its kink.
        for (double& weight : model->generator.weights) weight = (random() % 2 ? 1.0 : -1.0) * size(random);
        model->options.penaltyMethod = method;
        model->options.priorVariance = 0.7;
        model->options.debugLevel = 0;
        // A weight other than 1 makes the check fail if value and gradient scale the edge features
        // differently.
        model->options.edgeFeatureWeight = 0.5;

        LbfgsTrainer trainer;
        trainer.bindObjective(model->generator);
        trainer.createWorkers(3);
        std::vector<double>& weights = model->generator.weights;
        const std::size_t features = weights.size();
        std::vector<double> gradient(features);
        // Takes the gradients of the shifted evaluations, so that the one at the original weights
        // survives for the comparison.
        std::vector<double> scratch(features);
        StdoutCapture quiet;  // "no penalty" lines
        trainer.evaluateObjective(weights.data(), gradient.data(), 1);
        const double step = 1e-5;
        for (std::size_t i = 0; i < features; ++i) {
            const double original = weights[i];
            weights[i] = original + step;
            const double above = trainer.evaluateObjective(weights.data(), scratch.data(), 1);
            weights[i] = original - step;
            const double below = trainer.evaluateObjective(weights.data(), scratch.data(), 1);
            // Restored from the saved value, since adding and subtracting the step could leave a
            // rounding error; the next difference must vary one weight only.
            weights[i] = original;
            const double difference = (above - below) / (2 * step);
            EXPECT_TRUE(closeTo(gradient[i], difference, 1e-6))
                << "method " << method << ", feature " << i << ": " << gradient[i] << " vs " << difference;
        }
    }
}

}  // namespace
}  // namespace mirel::trainer
