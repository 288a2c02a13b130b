/*
 * Checks NBestDecoder on random chain models against two references: brute-force enumeration of
 * label paths, and the ViterbiDecoder for the top path. A case builds a RandomChainModel, gives
 * the model to ChainPotentials with prepare and then one sequence with load, and after search
 * reads the results by rank through pathCount and path. One random engine runs through all cases
 * of a test, so adding or reordering cases changes what the later ones draw. The last test covers
 * constraints that leave no path at all.
 */
#include "core/nbest_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/forward_backward.h"
#include "core/viterbi_decoder.h"
#include "tests/core/random_chain_fixture.h"

namespace mirel {
namespace {

using testing::enumeratePaths;
using testing::RandomChainModel;

std::vector<std::int32_t> asVector(std::span<const std::int32_t> path) { return {path.begin(), path.end()}; }

// Whether the probability at `rank` is clear of its neighbours'.
bool separated(const std::vector<double>& probabilities, std::size_t rank) {
    const double p = probabilities[rank];
    // Relative to p, so that likely and very unlikely paths are judged alike: at p = 0.2 a
    // neighbour must differ by more than 2e-10.
    const double gap = 1e-9 * p;
    // Expects the probabilities sorted best first. The first and last ranks have one neighbour
    // only, and the short circuits keep both indices inside the vector.
    return (rank == 0 || probabilities[rank - 1] - p > gap) &&
           (rank + 1 == probabilities.size() || p - probabilities[rank + 1] > gap);
}

// Every path (n above L^T) and the first three, against enumeration: the
// same paths in the same order with the same probabilities. Zero weights
// make every path's score equal, so that list is the tie rule itself.
TEST(NBestDecoderTest, ListsThePathsOfEnumerationInOrder) {
    std::mt19937 random(2025);
    ChainPotentials chain;
    ForwardBackward forwardBackward;
    for (std::int32_t scaling : {1, 0}) {
        // A negative edge weight turns the sign of every edge score, so transitions the weights
        // favour become the unlikely ones.
        for (double a : {1.0, -0.7}) {
            for (const char* kind : {"random", "zero weights", "constrained"}) {
                // The sizes keep enumeration affordable: at most 4^6 = 4096 paths.
                for (std::int32_t labels = 2; labels <= 4; ++labels) {
                    for (std::int32_t length = 1; length <= 6; ++length) {
                        SCOPED_TRACE(std::string(kind) + " scaling=" + std::to_string(scaling) +
                                     " a=" + std::to_string(a) + " L=" + std::to_string(labels) +
                                     " T=" + std::to_string(length));
                        RandomChainModel model(labels, a, scaling, random);
                        const std::string name = kind;
                        // Must come before prepare and enumeratePaths read the weights. With two
                        // labels and length 3, each of the 8 paths then has probability 0.125.
                        if (name == "zero weights") std::fill(model.generator.weights.begin(), model.generator.weights.end(), 0.0);
                        // The reference points into model.data; it stays good because no second
                        // sequence is added to this model.
                        const Sequence& sequence = model.addSequence(static_cast<std::size_t>(length));
                        // Each transition, first and last label forbidden
                        // with probability 0.25, and from three labels on
                        // one label at each position.
                        TransitionConstraints transitions(labels);
                        AllowedLabels allowed(length, labels);
                        const bool constrained = name == "constrained";
                        if (constrained) {
                            std::bernoulli_distribution forbid(0.25);
                            std::uniform_int_distribution<std::int32_t> label(0, labels - 1);
                            for (std::int32_t y = 0; y < labels; ++y) {
                                for (std::int32_t z = 0; z < labels; ++z) {
                                    if (forbid(random)) transitions.forbid(y, z);
                                }
                                if (forbid(random)) transitions.forbidStart(y);
                                if (forbid(random)) transitions.forbidEnd(y);
                            }
                            // With two labels, taking one away would leave a single label per
                            // position and so at most one path, with no order left to test.
                            for (std::int32_t j = 0; j < length && labels > 2; ++j) {
                                const std::int32_t out = label(random);
                                allowed.forbidAll(j);
                                for (std::int32_t y = 0; y < labels; ++y) {
                                    if (y != out) allowed.allow(j, y);
                                }
                            }
                        }
                        // Transition constraints go in with the model, allowed labels with the
                        // sequence. Enumeration below gets the same pair, so both sides work on
                        // the same set of paths.
                        chain.prepare(model.generator, constrained ? &transitions : nullptr);
                        chain.load(sequence, constrained ? &allowed : nullptr);
                        const auto expected = constrained ? enumeratePaths(model, sequence, &transitions, &allowed)
                                                          : enumeratePaths(model, sequence);
                        // Keyed by path, not rank, so a path that trades places with an equally
                        // likely one is still checked against its own probability.
                        std::map<std::vector<std::int32_t>, double> probabilityOf;
                        for (std::size_t p = 0; p < expected.paths.size(); ++p) {
                            probabilityOf[expected.paths[p]] = expected.probabilities[p];
                        }
                        NBestDecoder decoder(scaling != 0, a);
                        // One more than there are paths, for example 2^3 + 1 = 9, so the decoder
                        // has to stop at those that exist.
                        const std::int32_t all = static_cast<std::int32_t>(std::pow(labels, length)) + 1;
                        // Both searches use one decoder, so nothing from the long list may show up
                        // in the short one.
                        for (std::int32_t n : {all, 3}) {
                            decoder.search(chain, n);
                            const std::size_t count = std::min(expected.paths.size(), static_cast<std::size_t>(n));
                            ASSERT_EQ(decoder.pathCount(), count) << "n=" << n;
                            // Constraints may rule out every path; forward below is asserted to
                            // succeed and is only asked when there is a path to sum over.
                            if (count == 0) continue;
                            ASSERT_TRUE(forwardBackward.forward(chain));
                            std::set<std::vector<std::int32_t>> seen;
                            for (std::size_t rank = 0; rank < count; ++rank) {
                                const std::vector<std::int32_t> path = asVector(decoder.path(rank));
                                // Must precede the lookup below: operator[] would insert an
                                // unknown path with probability 0.
                                ASSERT_TRUE(probabilityOf.count(path)) << "rank " << rank << " is not allowed";
                                // Distinct, allowed and equal in number to the expected paths: for
                                // the full list, that proves no path is missing.
                                ASSERT_TRUE(seen.insert(path).second) << "rank " << rank << " repeats a path";
                                EXPECT_NEAR(probabilityOf[path], expected.probabilities[rank], 1e-12) << "rank " << rank;
                                // Forward-backward works from the loaded potentials and
                                // enumeration from the raw weights, so this also checks the
                                // potentials the decoder was given.
                                EXPECT_NEAR(forwardBackward.pathProbability(chain, path), expected.probabilities[rank],
                                            1e-12);
                                // Paths of equal score in exact arithmetic may
                                // come in either order by rounding; exact ties
                                // follow the tie rule.
                                if (separated(expected.probabilities, rank) || name == "zero weights") {
                                    // Zero weights never pass separated, since all neighbours tie,
                                    // yet their order is exact. For two labels and length 2 it is
                                    // 0 0, 1 0, 0 1, 1 1: the last label counts first.
                                    EXPECT_EQ(path, expected.paths[rank]) << "rank " << rank;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// The first path is the Viterbi decoder's, ties and the rounding of its
// scaled scores included, on sequences long enough to need the scaling.
TEST(NBestDecoderTest, FirstPathIsTheViterbiDecodersPath) {
    std::mt19937 random(32);
    ChainPotentials chain;
    ViterbiDecoder viterbi;
    for (std::int32_t scaling : {1, 0}) {
        for (double a : {1.0, 0.5, 0.0, -0.7}) {
            for (bool zeroWeights : {false, true}) {
                for (std::int32_t labels : {2, 3, 5, 9}) {
                    SCOPED_TRACE("scaling=" + std::to_string(scaling) + " a=" + std::to_string(a) +
                                 " zero=" + std::to_string(zeroWeights) + " L=" + std::to_string(labels));
                    RandomChainModel model(labels, a, scaling, random, 3.0, 12);
                    if (zeroWeights) std::fill(model.generator.weights.begin(), model.generator.weights.end(), 0.0);
                    for (std::size_t length : {1u, 2u, 7u, 40u, 120u}) model.addSequence(length);
                    // Reaches the sequences through generator.testData, which the fixture points
                    // at model.data, and leaves its labels in predictedLabel. It has to run before
                    // the loop below collects them.
                    viterbi.decodeDataSet(model.generator);
                    chain.prepare(model.generator);
                    // The best path may not depend on how many are asked for. Four is more than
                    // the two paths of a length 1 sequence with two labels, hence only a lower
                    // bound on pathCount.
                    for (std::int32_t n : {1, 4}) {
                        NBestDecoder decoder(scaling != 0, a);
                        for (const Sequence& sequence : model.data) {
                            chain.load(sequence);
                            decoder.search(chain, n);
                            ASSERT_GE(decoder.pathCount(), 1u);
                            std::vector<std::int32_t> best;
                            for (const Observation& observation : sequence) best.push_back(observation.predictedLabel);
                            ASSERT_EQ(asVector(decoder.path(0)), best) << "length " << sequence.size() << " n=" << n;
                        }
                    }
                }
            }
        }
    }
}

// Forbidding 0 0 and 1 1 leaves the alternating paths 0 1 0 and 1 0 1. The second ends in the
// forbidden 1 and has 0 in the middle, where only 1 is allowed; the first falls to the start rule.
TEST(NBestDecoderTest, FindsNoPathWhenTheConstraintsAllowNone) {
    std::mt19937 random(1);
    RandomChainModel model(2, 1.0, 1, random);
    const Sequence& sequence = model.addSequence(3);
    TransitionConstraints transitions(2);
    transitions.forbid(0, 0);
    transitions.forbid(1, 1);
    transitions.forbidEnd(1);
    AllowedLabels allowed(3, 2);
    allowed.forbidAll(1);
    allowed.allow(1, 1);  // 0 1 0 is the only path left, and it ends in 0 ...
    transitions.forbidStart(0);  // ... but may not start with 0.
    ChainPotentials chain;
    chain.prepare(model.generator, &transitions);
    chain.load(sequence, &allowed);
    NBestDecoder decoder(true, 1.0);
    decoder.search(chain, 5);
    EXPECT_EQ(decoder.pathCount(), 0u);
}

}  // namespace
}  // namespace mirel
