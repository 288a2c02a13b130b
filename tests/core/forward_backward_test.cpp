/*
 * Compares the forward-backward results with an enumeration of paths on small random chains, then
 * checks forbidden paths and a long chain for numeric range. Each test prepares the potentials
 * from a model, loads one sequence, runs forward and then backward, and only after that reads
 * marginals, the log partition or path probabilities. A false result from forward means that no
 * path is allowed, and nothing further is read. The random engines have fixed seeds, so a failing
 * case comes back on the next run of the same build.
 */
#include "core/forward_backward.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/core/random_chain_fixture.h"

namespace mirel {
namespace {

using testing::enumeratePaths;
using testing::RandomChainModel;

// Random constraints: each transition, first label, last label and label
// at a position forbidden with probability 0.3.
struct RandomConstraints {
    RandomConstraints(std::int32_t labels, std::int32_t length, std::mt19937& random)
        : transitions(labels), allowed(length, labels) {
        std::bernoulli_distribution forbid(0.3);
        for (std::int32_t y = 0; y < labels; ++y) {
            for (std::int32_t z = 0; z < labels; ++z) {
                if (forbid(random)) transitions.forbid(y, z);
            }
            if (forbid(random)) transitions.forbidStart(y);
            if (forbid(random)) transitions.forbidEnd(y);
        }
        for (std::int32_t j = 0; j < length; ++j) {
            // The draws are kept first, then the position is closed to every label and the kept
            // ones are opened again. When none is kept the position has no label and the sequence
            // no path; with two labels that happens with probability 0.3 * 0.3 = 0.09 at each
            // position.
            std::vector<bool> keep;
            for (std::int32_t y = 0; y < labels; ++y) keep.push_back(!forbid(random));
            allowed.forbidAll(j);
            for (std::int32_t y = 0; y < labels; ++y) {
                if (keep[static_cast<std::size_t>(y)]) allowed.allow(j, y);
            }
        }
    }
    TransitionConstraints transitions;
    AllowedLabels allowed;
};

// Runs 3 * 2 * 3 * 6 = 108 cases. The sizes stay small because the number of paths is labels to
// the power of length: 4 labels over 6 positions already give 4096. One chain and one
// forwardBackward serve all cases, so values left from a chain of another size would show up as
// differences.
TEST(ForwardBackwardTest, MarginalsAndPathProbabilitiesEqualEnumeration) {
    std::mt19937 random(25);
    ChainPotentials chain;
    ForwardBackward forwardBackward;
    int constrainedWithoutPath = 0;
    for (double a : {1.0, 0.5, -0.7}) {
        for (bool constrained : {false, true}) {
            for (std::int32_t labels = 2; labels <= 4; ++labels) {
                for (std::int32_t length = 1; length <= 6; ++length) {
                    SCOPED_TRACE("a=" + std::to_string(a) + " constrained=" + std::to_string(constrained) +
                                 " L=" + std::to_string(labels) + " T=" + std::to_string(length));
                    RandomChainModel model(labels, a, 1, random);
                    const Sequence& sequence = model.addSequence(static_cast<std::size_t>(length));
                    // Drawn even when not used, so the number of draws does not depend on
                    // constrained; skipping it would change every later random case.
                    RandomConstraints constraints(labels, length, random);
                    // The model and the constraints end with this turn of the loop while chain
                    // lives on, so it is prepared and loaded anew before each use.
                    chain.prepare(model.generator, constrained ? &constraints.transitions : nullptr);
                    chain.load(sequence, constrained ? &constraints.allowed : nullptr);
                    const auto expected = constrained ? enumeratePaths(model, sequence, &constraints.transitions,
                                                                       &constraints.allowed)
                                                      : enumeratePaths(model, sequence);
                    if (expected.paths.empty()) {
                        EXPECT_FALSE(forwardBackward.forward(chain));
                        ++constrainedWithoutPath;
                        continue;
                    }
                    ASSERT_TRUE(forwardBackward.forward(chain));
                    forwardBackward.backward(chain);
                    // The tolerance is relative above 1 and absolute below: a log partition of -50
                    // may differ by 5e-11, one of 0.2 by 1e-12.
                    EXPECT_NEAR(forwardBackward.logPartition(), expected.logPartition,
                                1e-12 * std::fmax(1.0, std::fabs(expected.logPartition)));
                    for (std::int32_t j = 0; j < length; ++j) {
                        double sum = 0.0;
                        for (std::int32_t y = 0; y < labels; ++y) {
                            EXPECT_NEAR(forwardBackward.marginal(j, y), expected.marginals[j][y], 1e-12)
                                << "position " << j << " label " << y;
                            sum += forwardBackward.marginal(j, y);
                        }
                        EXPECT_NEAR(sum, 1.0, 1e-12);
                    }
                    for (std::size_t p = 0; p < expected.paths.size(); ++p) {
                        EXPECT_NEAR(forwardBackward.pathProbability(chain, expected.paths[p]),
                                    expected.probabilities[p], 1e-12);
                    }
                }
            }
        }
    }
    // Some constrained cases allow no path at all.
    EXPECT_GT(constrainedWithoutPath, 0);
}

TEST(ForwardBackwardTest, ForbiddenPathsHaveProbabilityZero) {
    std::mt19937 random(7);
    RandomChainModel model(3, 1.0, 1, random);
    const Sequence& sequence = model.addSequence(3);
    TransitionConstraints transitions(3);
    transitions.forbid(0, 1);
    transitions.forbidStart(2);
    ChainPotentials chain;
    chain.prepare(model.generator, &transitions);
    chain.load(sequence);
    ForwardBackward forwardBackward;
    ASSERT_TRUE(forwardBackward.forward(chain));
    forwardBackward.backward(chain);
    // The first and third paths take the forbidden step from 0 to 1, the second starts with the
    // forbidden label 2, and the fourth holds -1, which is no label. The comparison with 0.0 is
    // exact, as a forbidden path may not keep even a tiny probability.
    const std::vector<std::vector<std::int32_t>> forbidden = {{0, 1, 2}, {2, 0, 0}, {1, 0, 1}, {0, -1, 0}};
    for (const auto& path : forbidden) EXPECT_EQ(forwardBackward.pathProbability(chain, path), 0.0);
    EXPECT_EQ(forwardBackward.marginal(0, 2), 0.0);
}

// 3,000 positions whose potentials are all far below 1: without the scaling
// alpha would underflow within a few hundred positions.
TEST(ForwardBackwardTest, LongSequencesOfSmallPotentialsStayNormalised) {
    std::mt19937 random(3000);
    RandomChainModel model(4, 1.0, 1, random, 1.0);
    for (double& w : model.generator.weights) w -= 3.0;
    const Sequence& sequence = model.addSequence(3000);
    ChainPotentials chain;
    chain.prepare(model.generator);
    chain.load(sequence);
    ForwardBackward forwardBackward;
    ASSERT_TRUE(forwardBackward.forward(chain));
    forwardBackward.backward(chain);
    // The exponential of -3000 is far below the smallest double, which is near the exponential of
    // -744, so the partition value itself could not be held and only its logarithm is usable.
    EXPECT_LT(forwardBackward.logPartition(), -3000.0);
    for (std::int32_t j = 0; j < 3000; ++j) {
        double sum = 0.0;
        for (std::int32_t y = 0; y < 4; ++y) {
            const double p = forwardBackward.marginal(j, y);
            // An ASSERT ends the test at the first bad position instead of reporting thousands
            // that follow from it.
            ASSERT_TRUE(std::isfinite(p) && p >= 0.0) << "position " << j;
            sum += p;
        }
        ASSERT_NEAR(sum, 1.0, 1e-12) << "position " << j;
    }
}

}  // namespace
}  // namespace mirel
