// Training with --l1 against oracles: the optimality conditions at the end of
// a converged run, and on a tiny data set coordinate descent on the objective
// computed by enumerating every label path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/coordinate_descent.h"
#include "tests/support/test_support.h"
#include "tests/trainer/engine_fixtures.h"
#include "trainer/lbfgs_trainer.h"

namespace mirel::trainer {
namespace {

using testing::bruteForce;
using testing::StdoutCapture;

// Every cycle of the run goes to the minimiser: no -p stop, no cycle limit in reach.
void configure(Options& options, double c1, std::int32_t method, double variance, double eps) {
    options.l1Given = true;
    options.l1Weight = c1;
    options.penaltyMethod = method;
    options.priorVariance = variance;
    options.lbfgsEps = eps;
    options.stopEps = 0.0;
    options.maxIterations = 100000;
    options.debugLevel = 1;
}

// The model-building steps on data file `text`, as the pipeline runs them.
void buildModel(CrfModel& model, Options& options, DataSet& data, const std::string& text) {
    testing::ScratchDir directory;
    StdoutCapture quiet;
    readDataFile(directory.write("train.txt", text), data, options);
    model.options = &options;
    FeatureGenerator& generator = model.generator;
    generator.options = &options;
    generator.trainData = &data;
    generator.dictionary = &model.contexts;
    buildDictionary(data, model.contexts);
    extractFeatures(generator);
    pruneContextPredicates(generator);
    generator.buildStateCaches();
    generator.buildEdgeCache();
}

// Trains the model's weights; returns the console output.
std::string train(CrfModel& model) {
    StdoutCapture output;
    LbfgsTrainer trainer;
    trainer.train(model);
    return output.text();
}

// The gradient of the smooth part (log-likelihood and any L2 prior) at the
// model's weights, as the trainer computes it.
std::vector<double> smoothGradient(CrfModel& model) {
    LbfgsTrainer trainer;
    trainer.bindObjective(model.generator);
    trainer.createWorkers(1);
    std::vector<double> gradient(model.generator.weights.size());
    StdoutCapture quiet;
    trainer.evaluateObjective(model.generator.weights.data(), gradient.data(), 1);
    return gradient;
}

TEST(SparseTraining, ConvergedRunsMeetTheOptimalityConditions) {
    struct Case {
        const char* name;
        double c1;
        std::int32_t method;
        std::int32_t threads;
    };
    const Case cases[] = {
        {"L1 alone", 1.0, 0, 1},
        {"-o 1 uses C1 only", 0.3, 1, 3},
        {"elastic net", 0.3, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        DataSet data;
        CrfModel model;
        testing::buildExampleModel(model, options, data, nullptr, 40);
        configure(options, c.c1, c.method, 10.0, 1e-6);
        options.threadCount = c.threads;
        const std::string output = train(model);
        ASSERT_NE(output.find("training stops because OWL-QN converged"), std::string::npos) << output.substr(output.size() - 400);

        // The stop rule bounds every pseudo-gradient component by eps·max(1, ‖λ‖).
        const std::vector<double>& weights = model.generator.weights;
        const double tolerance = options.lbfgsEps * std::max(1.0, euclideanNorm(static_cast<std::int32_t>(weights.size()), weights.data()));
        const std::vector<double> gradient = smoothGradient(model);
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (weights[i] != 0.0) {
                EXPECT_LE(std::fabs(gradient[i] - std::copysign(c.c1, weights[i])), tolerance) << "feature " << i;
            } else {
                EXPECT_LE(std::fabs(gradient[i]), c.c1) << "feature " << i;
                ++zeros;
            }
        }
        EXPECT_GT(zeros, weights.size() / 2);
    }
}

TEST(SparseTraining, RunsAtOneThreadCountGiveTheSameBits) {
    std::vector<std::vector<double>> results;
    for (int run = 0; run < 2; ++run) {
        Options options;
        DataSet data;
        CrfModel model;
        testing::buildExampleModel(model, options, data, nullptr, 40);
        configure(options, 0.5, 2, 10.0, 1e-4);
        options.threadCount = 3;
        options.maxIterations = 60;
        train(model);
        results.push_back(model.generator.weights);
    }
    EXPECT_EQ(results[0], results[1]);
}

// Three labels, sequences of at most three tokens: 27 paths each at most.
const char* kTinyData =
    "A p=x q=1\nB p=y q=1\nC p=z\n\n"
    "A p=x\nC p=y q=2\n\n"
    "B p=y q=2\nB p=x q=1\nA p=z\n\n"
    "C p=z q=2\nA p=x q=1\n\n"
    "B p=y\n\n";

// Coordinate descent on the negated objective, its derivative summed over
// brute-force enumerations of the label paths.
std::vector<double> coordinateDescent(const FeatureGenerator& generator, const DataSet& data, double c1,
                                      double variance) {
    const auto partial = [&](const std::vector<double>& x, std::size_t i) {
        double sum = x[i] / variance;
        for (const Sequence& sequence : data) sum -= bruteForce(generator, sequence, x).gradient[i];
        return sum;
    };
    return testing::l1CoordinateDescent(generator.features.size(), c1, partial, {2000, 60, 1e-11});
}

TEST(SparseTraining, AgreesWithCoordinateDescentOnTheBruteForceObjective) {
    for (double c1 : {0.2, 0.6}) {
        SCOPED_TRACE("C1 " + std::to_string(c1));
        Options options;
        DataSet data;
        CrfModel model;
        buildModel(model, options, data, kTinyData);
        configure(options, c1, 2, 1.0, 1e-9);
        options.threadCount = 2;
        const std::string output = train(model);
        ASSERT_NE(output.find("OWL-QN"), std::string::npos);
        const std::vector<double> expected = coordinateDescent(model.generator, data, c1, 1.0);
        const std::vector<double>& weights = model.generator.weights;
        ASSERT_EQ(weights.size(), expected.size());
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            EXPECT_NEAR(weights[i], expected[i], 1e-6) << model.generator.features[i].key.str();
            if (expected[i] == 0.0) {
                EXPECT_EQ(weights[i], 0.0) << model.generator.features[i].key.str();
                ++zeros;
            }
        }
        EXPECT_GT(zeros, 0U);
        EXPECT_LT(zeros, weights.size());
    }
}

}  // namespace
}  // namespace mirel::trainer
