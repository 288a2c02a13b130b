#include "core/viterbi_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/crf_model.h"
#include "core/potentials.h"
#include "tests/core/path_scores.h"
#include "tests/support/edge_features.h"
#include "tests/support/state_table_access.h"

namespace mirel {
namespace {

// A model built by hand: every edge feature e_y_y' (ids 0 .. L²-1), state
// features added on demand, and a test set whose observations point at them.
class HandModel {
public:
    HandModel(std::int32_t labels, double edgeWeight, std::int32_t scaling) {
        options.labelCount = labels;
        options.edgeFeatureWeight = edgeWeight;
        options.scaling = scaling;
        generator.options = &options;
        generator.testData = &data;
        testing::addEveryEdgeFeature(generator, labels);
    }

    std::int32_t edgeId(std::int32_t label, std::int32_t prevLabel) const {
        return generator.featureByKey(edgeKey(label, prevLabel))->id;
    }

    std::int32_t addState(std::int32_t label, const std::string& predicate) {
        Feature state(label, predicate);
        return generator.addFeature(state);
    }

    // Observation ids are state feature ids; call once all features exist.
    void addSequence(const std::vector<std::vector<std::int32_t>>& positions) {
        Sequence sequence;
        for (const auto& ids : positions) {
            Observation observation;
            observation.label = 0;
            for (std::int32_t id : ids) {
                testing::attachStateFeatures(generator, observation, {&generator.features[static_cast<std::size_t>(id)]});
            }
            sequence.push_back(observation);
        }
        data.push_back(sequence);
    }

    // Edge cache and a zero weight vector, to be set by the test.
    void finish() {
        generator.buildEdgeCache();
        generator.weights.assign(generator.features.size(), 0.0);
    }

    Options options;
    FeatureGenerator generator;
    DataSet data;
};

// "p3" and the like, for predicate names.
std::string numbered(const char* prefix, int number) {
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

std::vector<std::int32_t> predicted(const Sequence& sequence) {
    std::vector<std::int32_t> labels;
    for (const Observation& observation : sequence) labels.push_back(observation.predictedLabel);
    return labels;
}

// A path's score: the product of potentials taken straight from the
// feature records and weights.
double pathScore(const testing::PathScores& scores, const std::vector<std::int32_t>& path) {
    const auto& [edge, state] = scores;
    double score = std::exp(state[0][path[0]]);
    for (std::size_t j = 1; j < path.size(); ++j) {
        score *= std::exp(edge[path[j - 1]][path[j]]) * std::exp(state[j][path[j]]);
    }
    return score;
}

// The best path by enumerating all L^T paths (the first of equal scores).
std::vector<std::int32_t> bruteForceBestPath(const HandModel& model, const Sequence& sequence) {
    const std::int32_t labels = model.options.labelCount;
    const testing::PathScores scores = testing::pathScores(model.options, model.generator, sequence);
    const std::size_t length = sequence.size();
    std::vector<std::int32_t> path(length, 0), best;
    double bestScore = -1.0;
    while (true) {
        const double score = pathScore(scores, path);
        if (score > bestScore) {
            bestScore = score;
            best = path;
        }
        std::size_t j = 0;
        while (j < length && ++path[j] == labels) path[j++] = 0;
        if (j == length) break;
    }
    return best;
}

TEST(ViterbiDecoderTest, FindsTheBruteForceBestPathOnRandomModels) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> weight(-2.0, 2.0);
    // A position may have no feature at all: only the edges decide its label.
    std::uniform_int_distribution<int> featuresPerPosition(0, 3);
    // One decoder for every model, as a model keeps one for all its decodes:
    // label counts change and rows of longer earlier sequences are reused.
    ViterbiDecoder decoder;
    for (double a : {1.0, 0.5, 0.0, -0.7}) {
        for (std::int32_t scaling : {1, 0}) {
            // Labels are decoded in groups of four, up to four groups side by
            // side: 1 takes one group, mostly padding; 6 two groups, the
            // second part padding; 12 three groups; 22 four and then two, the
            // last part padding. Fewer and shorter sequences keep the
            // enumeration small.
            for (std::int32_t labels : {1, 2, 3, 4, 6, 12, 22}) {
                for (int trial = 0; trial < 4; ++trial) {
                    SCOPED_TRACE("a=" + std::to_string(a) + " scaling=" + std::to_string(scaling) +
                                 " L=" + std::to_string(labels) + " trial=" + std::to_string(trial));
                    HandModel model(labels, a, scaling);
                    std::vector<std::int32_t> stateIds;
                    for (int p = 0; p < 5; ++p) {
                        for (std::int32_t y = 0; y < labels; ++y) {
                            stateIds.push_back(model.addState(y, numbered("p", p)));
                        }
                    }
                    std::uniform_int_distribution<std::size_t> pick(0, stateIds.size() - 1);
                    const std::vector<std::size_t> lengths =
                        labels > 6 ? std::vector<std::size_t>{3, 1, 0, 2} : std::vector<std::size_t>{6, 1, 3, 0, 5, 2, 4};
                    for (std::size_t length : lengths) {
                        std::vector<std::vector<std::int32_t>> positions(length);
                        for (auto& ids : positions) {
                            for (int n = featuresPerPosition(random); n > 0; --n) ids.push_back(stateIds[pick(random)]);
                        }
                        model.addSequence(positions);
                    }
                    model.finish();
                    for (double& w : model.generator.weights) w = weight(random);

                    decoder.decodeDataSet(model.generator);
                    std::vector<std::vector<std::int32_t>> first;
                    for (const Sequence& sequence : model.data) {
                        first.push_back(predicted(sequence));
                        if (sequence.empty()) continue;
                        // The scores here are multiplied in another order than
                        // the decoder's, so two paths within rounding of each
                        // other may change places; any other path is wrong.
                        const std::vector<std::int32_t> best = bruteForceBestPath(model, sequence);
                        if (predicted(sequence) != best) {
                            const testing::PathScores scores =
                                testing::pathScores(model.options, model.generator, sequence);
                            EXPECT_NEAR(pathScore(scores, predicted(sequence)) / pathScore(scores, best), 1.0, 1e-12)
                                << "length " << sequence.size();
                        }
                    }
                    // Unchanged weights decode to the same labels, and so do
                    // state potentials of the same bits from a source.
                    decoder.decodeDataSet(model.generator);
                    for (std::size_t s = 0; s < model.data.size(); ++s) {
                        EXPECT_EQ(predicted(model.data[s]), first[s]);
                    }
                    ViterbiDecoder fromSource;
                    fromSource.takeStatePotentialsFrom([&](const Observation& observation, double* potentials) {
                        computeStatePotentials(model.generator, observation, potentials, labels,
                                               model.generator.weights.data());
                    });
                    fromSource.decodeDataSet(model.generator);
                    for (std::size_t s = 0; s < model.data.size(); ++s) {
                        EXPECT_EQ(predicted(model.data[s]), first[s]);
                    }
                }
            }
        }
    }
}

TEST(ViterbiDecoderTest, BreaksTiesTowardsTheSmallerLabel) {
    struct Case {
        const char* name;
        std::int32_t labels;
        std::vector<std::vector<double>> stateWeights;  // per position, per label (0 = none)
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        // T = 1: labels 1 and 2 share the largest state potential.
        {"single position takes the first best label", 3, {{-1.0, 0.5, 0.5}}, {1}},
        // M is all 1 and labels 1 and 2 at position 0 score the same, so
        // every label at position 1 sees equal candidates from 1 and 2.
        {"equal candidates keep the smaller previous label", 3, {{-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}, {1, 2}},
        // All potentials equal: every choice is a tie.
        {"all equal gives label 0 throughout", 2, {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandModel model(c.labels, 1.0, 1);
        std::vector<std::vector<std::int32_t>> positions;
        std::vector<double> weights;
        for (std::size_t j = 0; j < c.stateWeights.size(); ++j) {
            positions.emplace_back();
            for (std::int32_t y = 0; y < c.labels; ++y) {
                if (c.stateWeights[j][y] == 0.0) continue;
                positions.back().push_back(model.addState(y, numbered("p", static_cast<int>(j))));
                weights.push_back(c.stateWeights[j][y]);
            }
        }
        model.addSequence(positions);
        model.finish();
        std::copy(weights.begin(), weights.end(), model.generator.weights.end() - weights.size());
        ViterbiDecoder decoder;
        decoder.decodeDataSet(model.generator);
        EXPECT_EQ(predicted(model.data[0]), c.expected);
    }
}

// A copy of a prepared decoder (what each tagging call of the library works
// on) shares the original's state potentials and keeps decoding with the
// weights it was copied at when the original prepares again.
TEST(ViterbiDecoderTest, ACopyKeepsItsWeightsWhenTheOriginalPreparesAgain) {
    HandModel model(2, 1.0, 1);
    const std::int32_t zero = model.addState(0, "w");
    const std::int32_t one = model.addState(1, "w");
    model.addSequence({{zero, one}, {zero, one}});
    model.finish();
    model.generator.weights[static_cast<std::size_t>(zero)] = 1.0;
    ViterbiDecoder original;
    original.prepare(model.generator);
    ViterbiDecoder copy = original;

    model.generator.weights[static_cast<std::size_t>(zero)] = 0.0;
    model.generator.weights[static_cast<std::size_t>(one)] = 1.0;
    original.prepare(model.generator);
    Sequence& sequence = model.data[0];
    original.decodeSequence(sequence);
    EXPECT_EQ(predicted(sequence), (std::vector<std::int32_t>{1, 1}));
    copy.decodeSequence(sequence);
    EXPECT_EQ(predicted(sequence), (std::vector<std::int32_t>{0, 0}));
}

// A long sequence whose rows sum far below 1: the best label at position j
// is j mod 3 (state weight -2 against -3 for the others, all edges -3).
std::unique_ptr<HandModel> buildLongModel(std::int32_t scaling, std::size_t length) {
    auto model = std::make_unique<HandModel>(3, 1.0, scaling);
    std::int32_t ids[3][3];
    for (std::int32_t favoured = 0; favoured < 3; ++favoured) {
        for (std::int32_t y = 0; y < 3; ++y) ids[favoured][y] = model->addState(y, numbered("f", favoured));
    }
    std::vector<std::vector<std::int32_t>> positions;
    for (std::size_t j = 0; j < length; ++j) {
        const std::int32_t* row = ids[j % 3];
        positions.push_back({row[0], row[1], row[2]});
    }
    model->addSequence(positions);
    model->finish();
    for (double& w : model->generator.weights) w = -3.0;
    for (std::int32_t favoured = 0; favoured < 3; ++favoured) model->generator.weights[ids[favoured][favoured]] = -2.0;
    return model;
}

TEST(ViterbiDecoderTest, ScaledRowsKeepLongSequencesOfSmallPotentialsDecodable) {
    auto model = buildLongModel(1, 2000);
    ViterbiDecoder decoder;
    decoder.decodeDataSet(model->generator);
    const Sequence& sequence = model->data[0];
    for (std::size_t j = 0; j < sequence.size(); ++j) {
        ASSERT_EQ(sequence[j].predictedLabel, static_cast<std::int32_t>(j % 3)) << "position " << j;
    }
}

TEST(ViterbiDecoderTest, WithoutScalingUnderflowBreaksTheBacktrackingAtLabelMinusOne) {
    auto model = buildLongModel(0, 2000);
    Sequence& sequence = model->data[0];
    for (Observation& observation : sequence) observation.predictedLabel = 7;
    ViterbiDecoder decoder;
    decoder.decodeDataSet(model->generator);
    // The last row underflowed to all zeros: bestInRow picks label 0, whose
    // entry has no predecessor, and the positions before keep their labels.
    const std::size_t last = sequence.size() - 1;
    EXPECT_EQ(sequence[last].predictedLabel, 0);
    EXPECT_EQ(sequence[last - 1].predictedLabel, -1);
    for (std::size_t j = 0; j + 1 < last; ++j) ASSERT_EQ(sequence[j].predictedLabel, 7) << "position " << j;
}

TEST(ViterbiDecoderTest, RowHelpers) {
    struct Case {
        const char* name;
        std::vector<double> scores;
        double normaliser;
        std::int32_t best;
    };
    const Case cases[] = {
        {"sum above 1", {1.0, 1.5}, 2.5, 1},
        {"sum below 1 is rescaled too", {0.1, 0.3}, 0.4, 1},
        {"empty row", {}, 1.0, 0},
        {"all zero", {0.0, 0.0, 0.0}, 1.0, 0},
        {"equal best scores keep the first", {0.2, 0.7, 0.7}, 1.6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> row = c.scores;
        EXPECT_DOUBLE_EQ(rowNormaliser(row), c.normaliser);
        EXPECT_EQ(bestInRow(row), c.best);
        divideRow(row, rowNormaliser(row));
        double sum = 0.0;
        for (const double score : row) sum += score;
        if (!c.scores.empty() && c.normaliser != 1.0) {
            EXPECT_DOUBLE_EQ(sum, 1.0);
        }
    }
}

TEST(CrfModelTest, DecodeTestDataBuildsMissingWeightsAndDecodesWithTheCurrentOnes) {
    CrfModel model;
    Options options;
    options.labelCount = 2;
    DataSet data;
    FeatureGenerator& generator = model.featureGenerator();
    generator.options = &options;
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t z = 0; z < 2; ++z) {
            Feature edge(y, z);
            generator.addFeature(edge);
        }
    }
    Feature first(0, std::string("w"));
    first.weight = 1.0;
    Feature second(1, std::string("w"));
    second.weight = -1.0;
    generator.addFeature(first);
    generator.addFeature(second);
    generator.buildEdgeCache();

    // Without test data nothing happens, not even the weight vector.
    model.decodeTestData();
    EXPECT_FALSE(generator.hasWeights());

    Observation observation;
    observation.label = 0;
    testing::attachStateFeatures(generator, observation, {&generator.features[4], &generator.features[5]});
    data.push_back(Sequence{observation, observation});
    generator.testData = &data;

    model.decodeTestData();
    ASSERT_TRUE(generator.hasWeights());
    EXPECT_EQ(generator.weights, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 1.0, -1.0}));
    EXPECT_EQ(predicted(data[0]), (std::vector<std::int32_t>{0, 0}));

    // The next decode reads the weights as they are now, not the records.
    generator.weights[4] = -1.0;
    generator.weights[5] = 1.0;
    model.decodeTestData();
    EXPECT_EQ(predicted(data[0]), (std::vector<std::int32_t>{1, 1}));

    // A model without decoder gets one.
    model.decoder.reset();
    generator.weights[4] = 2.0;
    model.decodeTestData();
    EXPECT_EQ(predicted(data[0]), (std::vector<std::int32_t>{0, 0}));
}

}  // namespace
}  // namespace mirel
