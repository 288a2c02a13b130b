#include "trainer/sequence_logli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/edge_features.h"
#include "tests/support/state_table_access.h"
#include "tests/trainer/engine_fixtures.h"
#include "tests/trainer/reference_engine.h"
#include "tests/trainer/workspace_fixtures.h"

namespace mirel::trainer {
namespace {

using testing::bruteForce;
using testing::closeTo;
using testing::EngineModel;
using testing::makeRandomModel;
using testing::RandomModelShape;
using testing::referenceSequenceLogli;
using testing::sameBits;

// How the edge cache is laid out: the full label-major block the feature
// extraction builds, the same features in another order, a subset, or none.
enum class EdgeLayout { kBlock, kShuffled, kPartial, kNone };

void arrangeEdges(EngineModel& model, EdgeLayout layout, std::uint32_t seed) {
    auto& edges = model.generator.edgeFeatures;
    std::mt19937 random(seed);
    switch (layout) {
        case EdgeLayout::kBlock: break;
        case EdgeLayout::kShuffled: std::shuffle(edges.begin(), edges.end(), random); break;
        case EdgeLayout::kPartial:
            std::shuffle(edges.begin(), edges.end(), random);
            edges.resize(edges.size() / 2 + 1);
            break;
        case EdgeLayout::kNone: edges.clear(); break;
    }
}

struct OracleCase {
    const char* name;
    std::int32_t labels;
    std::int32_t minLength;
    std::int32_t maxLength;
    std::int32_t scaling;
    double edgeWeight;
    EdgeLayout layout;
};

void PrintTo(const OracleCase& row, std::ostream* out) { *out << row.name; }

class SequenceLogliOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SequenceLogliOracle, MatchesEnumerationOfAllPaths) {
    const OracleCase& row = GetParam();
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        RandomModelShape shape;
        shape.labels = row.labels;
        shape.minLength = row.minLength;
        shape.maxLength = row.maxLength;
        shape.sequences = 5;
        auto model = makeRandomModel(seed, shape);
        model->options.scaling = row.scaling;
        model->options.edgeFeatureWeight = row.edgeWeight;
        arrangeEdges(*model, row.layout, seed);

        // Once reading the feature records, once through the shared table.
        const double* weights = model->generator.weights.data();
        SlotTable table;
        table.build(model->generator, weights);
        SequenceWorkspace direct(row.labels, model->generator.featureCount());
        SequenceWorkspace tabled(row.labels, model->generator.featureCount());
        tabled.beginEvaluation(model->generator, weights, &table);
        for (std::size_t s = 0; s < model->data.size(); ++s) {
            const Sequence& sequence = model->data[s];
            direct.clearGradient();
            tabled.clearGradient();
            const double logli = computeSequenceLogli(model->generator, sequence, weights, direct);
            const std::vector<double> gradient = direct.gradient();
            const auto oracle = bruteForce(model->generator, sequence, model->generator.weights);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", sequence " + std::to_string(s) +
                         ", length " + std::to_string(sequence.size()));
            EXPECT_LE(logli, 1e-12);
            EXPECT_TRUE(closeTo(logli, oracle.logli, 1e-10)) << logli << " vs " << oracle.logli;
            for (std::size_t l = 0; l < oracle.gradient.size(); ++l) {
                EXPECT_TRUE(closeTo(gradient[l], oracle.gradient[l], 1e-10))
                    << "feature " << l << ": " << gradient[l] << " vs " << oracle.gradient[l];
            }
            EXPECT_EQ(tabled.addSequence(sequence), logli);
            EXPECT_EQ(tabled.gradient(), gradient);
            std::vector<double> reference(gradient.size(), 0.0);
            EXPECT_TRUE(sameBits(referenceSequenceLogli(model->generator, sequence, weights, reference), logli));
            EXPECT_TRUE(sameBits(reference, gradient));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, SequenceLogliOracle,
    ::testing::Values(
        OracleCase{"TwoLabelsSinglePosition", 2, 1, 1, 1, 1.0, EdgeLayout::kBlock},
        OracleCase{"TwoLabelsScaled", 2, 1, 5, 1, 1.0, EdgeLayout::kBlock},
        OracleCase{"ThreeLabelsScaled", 3, 1, 5, 1, 1.0, EdgeLayout::kBlock},
        OracleCase{"FourLabelsScaled", 4, 2, 5, 1, 1.0, EdgeLayout::kBlock},
        OracleCase{"ThreeLabelsUnscaled", 3, 1, 5, 0, 1.0, EdgeLayout::kBlock},
        OracleCase{"FourLabelsUnscaled", 4, 1, 5, 0, 1.0, EdgeLayout::kBlock},
        OracleCase{"EdgeWeightZero", 3, 1, 5, 1, 0.0, EdgeLayout::kBlock},
        OracleCase{"EdgeWeightHalf", 3, 1, 5, 1, 0.5, EdgeLayout::kBlock},
        OracleCase{"EdgeWeightTwo", 4, 1, 5, 1, 2.0, EdgeLayout::kBlock},
        OracleCase{"EdgeWeightTwoUnscaled", 2, 1, 5, 0, 2.0, EdgeLayout::kBlock},
        OracleCase{"EdgesInOtherOrder", 3, 1, 5, 1, 0.5, EdgeLayout::kShuffled},
        OracleCase{"SomeEdges", 4, 1, 5, 1, 2.0, EdgeLayout::kPartial},
        OracleCase{"NoEdges", 3, 1, 5, 0, 1.0, EdgeLayout::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// The edge block is walked row by row, other layouts feature by feature:
// both must give the same bits.
TEST(SequenceLogli, EdgeOrderDoesNotChangeBits) {
    RandomModelShape shape;
    shape.labels = 4;
    shape.minLength = 3;
    shape.maxLength = 9;
    shape.sequences = 6;
    auto model = makeRandomModel(42, shape);
    model->options.edgeFeatureWeight = 0.5;
    const double* weights = model->generator.weights.data();
    const std::int32_t features = model->generator.featureCount();

    SequenceWorkspace block(4, features);
    block.beginEvaluation(model->generator, weights);
    std::vector<double> blockLoglis;
    for (const Sequence& sequence : model->data) blockLoglis.push_back(block.addSequence(sequence));

    arrangeEdges(*model, EdgeLayout::kShuffled, 7);
    SequenceWorkspace shuffled(4, features);
    shuffled.beginEvaluation(model->generator, weights);
    for (std::size_t s = 0; s < model->data.size(); ++s) {
        EXPECT_EQ(shuffled.addSequence(model->data[s]), blockLoglis[s]);
    }
    EXPECT_EQ(shuffled.gradient(), block.gradient());
}

TEST(SequenceLogli, ScaledBackwardVectorsSumToOne) {
    RandomModelShape shape;
    shape.labels = 4;
    shape.minLength = 8;
    shape.maxLength = 8;
    shape.sequences = 1;
    auto model = makeRandomModel(3, shape);
    SequenceWorkspace workspace(4, model->generator.featureCount());
    computeSequenceLogli(model->generator, model->data[0], model->generator.weights.data(), workspace);
    for (std::size_t k = 0; k + 1 < 8; ++k) {
        EXPECT_NEAR(workspace.passes().betas[k].sum(), 1.0, 1e-14) << "position " << k;
    }
    for (std::int32_t y = 0; y < 4; ++y) EXPECT_EQ(workspace.passes().betas[7].at(y), 0.25);
}

// Longer and shorter sequences through one workspace give the same bits as a
// fresh workspace for each.
TEST(SequenceLogli, ReusedWorkspaceMatchesFreshOne) {
    RandomModelShape shape;
    shape.labels = 3;
    shape.sequences = 0;
    auto model = makeRandomModel(11, shape);
    RandomModelShape lengths = shape;
    std::mt19937 random(5);
    for (std::size_t length : {5u, 2u, 7u, 1u, 3u, 7u}) {
        lengths.minLength = lengths.maxLength = static_cast<std::int32_t>(length);
        lengths.sequences = 1;
        auto donor = makeRandomModel(static_cast<std::uint32_t>(random()), lengths);
        // The donor's state features, as this model's records.
        Sequence sequence;
        for (const Observation& donated : donor->data[0]) {
            Observation& observation = sequence.emplace_back();
            observation.label = donated.label;
            for (const Feature* feature : donor->generator.stateFeaturesOf(donated)) {
                testing::attachStateFeatures(model->generator, 
                    observation, {&model->generator.features[static_cast<std::size_t>(feature->id)]});
            }
        }
        model->data.push_back(std::move(sequence));
    }

    const std::int32_t features = model->generator.featureCount();
    SequenceWorkspace reused(3, features);
    for (const Sequence& sequence : model->data) {
        reused.clearGradient();
        const double logli = computeSequenceLogli(model->generator, sequence,
                                                  model->generator.weights.data(), reused);
        SequenceWorkspace fresh(3, features);
        EXPECT_EQ(logli, computeSequenceLogli(model->generator, sequence,
                                              model->generator.weights.data(), fresh))
            << "length " << sequence.size();
        EXPECT_EQ(reused.gradient(), fresh.gradient()) << "length " << sequence.size();
    }
    EXPECT_EQ(reused.passes().betas.size(), 7u);
}

// A sequence's occurrence plan, made in one evaluation and taken in the
// next, gives the same bits as working the occurrences out afresh.
TEST(SequenceLogli, OccurrencePlansTakenGiveTheBitsOfPlansMade) {
    RandomModelShape shape;
    shape.labels = 3;
    shape.sequences = 8;
    shape.minLength = 4;
    shape.maxLength = 7;
    auto model = makeRandomModel(23, shape);
    const double* weights = model->generator.weights.data();
    const std::int32_t features = model->generator.featureCount();
    SlotTable table;
    table.build(model->generator, weights);

    auto run = [&](std::vector<OccurrencePlan>* plans) {
        SequenceWorkspace workspace(3, features);
        workspace.beginEvaluation(model->generator, weights, &table);
        std::vector<double> logli;
        for (std::size_t s = 0; s < model->data.size(); ++s) {
            logli.push_back(workspace.addSequence(model->data[s], plans ? &(*plans)[s] : nullptr));
        }
        return std::make_pair(logli, workspace.gradient());
    };
    const auto plain = run(nullptr);
    std::vector<OccurrencePlan> plans(model->data.size());
    EXPECT_EQ(run(&plans), plain);  // plans made
    EXPECT_EQ(run(&plans), plain);  // plans taken
}

// Without scaling a long sequence underflows the normaliser to 0: the result
// is not finite and every gradient entry, also of features that do not
// fire, becomes 0/0. With scaling the same sequence stays finite.
// A model of two labels with all weights -5 and a sequence of 400 positions
// whose normaliser underflows to 0 without scaling.
struct Underflow {
    std::unique_ptr<EngineModel> model;
    Sequence sequence;
};

Underflow makeUnderflow() {
    RandomModelShape shape;
    shape.labels = 2;
    shape.sequences = 0;
    Underflow made{makeRandomModel(1, shape), Sequence(400)};
    EngineModel& model = *made.model;
    std::fill(model.generator.weights.begin(), model.generator.weights.end(), -5.0);
    const Feature* first = &model.generator.features[static_cast<std::size_t>(model.stateIds[0])];
    const Feature* second = &model.generator.features[static_cast<std::size_t>(model.stateIds[1])];
    for (Observation& observation : made.sequence) {
        observation.label = 0;
        testing::attachStateFeatures(model.generator, observation, {first, second});
    }
    return made;
}

TEST(SequenceLogli, UnscaledUnderflowPoisonsWholeGradient) {
    Underflow underflow = makeUnderflow();
    auto& model = underflow.model;
    Sequence& sequence = underflow.sequence;
    const std::int32_t features = model->generator.featureCount();
    const std::int32_t silent = model->stateIds.back();

    SequenceWorkspace workspace(2, features);
    model->options.scaling = 1;
    EXPECT_TRUE(std::isfinite(computeSequenceLogli(model->generator, sequence,
                                                   model->generator.weights.data(), workspace)));
    EXPECT_EQ(workspace.gradient()[static_cast<std::size_t>(silent)], 0.0);

    workspace.clearGradient();
    model->options.scaling = 0;
    EXPECT_FALSE(std::isfinite(computeSequenceLogli(model->generator, sequence,
                                                    model->generator.weights.data(), workspace)));
    EXPECT_TRUE(std::isnan(workspace.gradient()[static_cast<std::size_t>(silent)]));

    // Every entry, edge, listed and silent, carries the bits of the plain
    // recursion, with sums by slot and, once an id has two places, by id.
    for (const bool shareAnId : {false, true}) {
        if (shareAnId) testing::attachStateFeatures(model->generator, sequence[0], {&model->generator.features[0]});
        SequenceWorkspace fresh(2, features);
        const double logli = computeSequenceLogli(model->generator, sequence, model->generator.weights.data(), fresh);
        std::vector<double> reference(static_cast<std::size_t>(features), 0.0);
        EXPECT_TRUE(sameBits(logli, referenceSequenceLogli(model->generator, sequence,
                                                           model->generator.weights.data(), reference)));
        EXPECT_TRUE(sameBits(fresh.gradient(), reference)) << (shareAnId ? "by id" : "by slot");
    }
}

// The fast path agrees to the bit with the plain recursion over a whole data
// set; a layout it does not take (an edge feature also listed as a state
// feature, feature values other than 1.0) goes to the plain path.
TEST(SequenceLogli, FastPathMatchesPlainRecursionAndOtherLayoutsTakeThePlainPath) {
    for (const bool shareAnId : {false, true}) {
      for (const bool unitValues : {true, false}) {
        SCOPED_TRACE(std::string(shareAnId ? "by feature id" : "by slot") +
                     (unitValues ? ", values 1" : ", other values"));
        RandomModelShape shape;
        shape.labels = 3;
        shape.sequences = 12;
        shape.maxLength = 7;
        auto model = makeRandomModel(17, shape);
        if (!unitValues) {
            const float values[] = {0.5f, 2.0f, -1.5f, 1.0f};
            std::size_t next = 0;
            for (Feature& feature : model->generator.features) {
                if (feature.kind == kStateFeature) feature.value = values[next++ % 4];
            }
        }
        if (shareAnId) {
            const Feature* edge = &model->generator.features[4];
            testing::attachStateFeatures(model->generator, model->data[3][0], {edge});
        }
        const double* weights = model->generator.weights.data();
        const std::int32_t features = model->generator.featureCount();
        SlotTable table;
        table.build(model->generator, weights);
        EXPECT_EQ(table.bySlot(), !shareAnId);

        SequenceWorkspace workspace(3, features);
        workspace.beginEvaluation(model->generator, weights, &table);
        EXPECT_EQ(workspace.fast(), unitValues && !shareAnId);
        std::vector<double> reference(static_cast<std::size_t>(features), 0.0);
        for (const Sequence& sequence : model->data) {
            const double logli = workspace.addSequence(sequence);
            EXPECT_TRUE(sameBits(logli, referenceSequenceLogli(model->generator, sequence, weights, reference)));
        }
        EXPECT_TRUE(sameBits(workspace.gradient(), reference));
      }
    }
}

// The passes of every sequence run by one workspace, its terms added by
// another: the sums have the bits of one workspace doing both, the passes'
// workspace keeps no sums, and one buffer serves sequences of any length.
// Rows cover the edge block at edge weights 1 and others, no edges, and
// scaling off with a sequence whose normaliser underflows.
TEST(SequenceLogli, PassesRunByAnotherWorkspaceGiveTheSameBits) {
    struct Row {
        const char* name;
        std::int32_t scaling;
        double edgeWeight;
        EdgeLayout layout;
    };
    const Row rows[] = {
        {"edge block", 1, 1.0, EdgeLayout::kBlock},
        {"edge block, weight 0.5", 1, 0.5, EdgeLayout::kBlock},
        {"unscaled, weight 2", 0, 2.0, EdgeLayout::kBlock},
        {"no edges", 1, 1.0, EdgeLayout::kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RandomModelShape shape;
        shape.labels = 3;
        shape.sequences = 10;
        shape.maxLength = 9;
        auto model = makeRandomModel(29, shape);
        model->options.scaling = row.scaling;
        model->options.edgeFeatureWeight = row.edgeWeight;
        arrangeEdges(*model, row.layout, 4);
        if (row.scaling == 0) {
            // Long enough for the unscaled normaliser to underflow to 0.
            Sequence& longest = model->data[5];
            while (longest.size() < 400) longest.push_back(longest[longest.size() % 3]);
            std::fill(model->generator.weights.begin(), model->generator.weights.end(), -5.0);
        }
        testing::SplitWorkspaces split(*model);
        SequenceWorkspace& alone = split.alone;
        SequenceWorkspace& helper = split.helper;
        SequenceWorkspace& owner = split.owner;
        SequencePasses passes = helper.makePasses();
        std::vector<OccurrencePlan> plans(model->data.size());
        for (int evaluation = 0; evaluation < 2; ++evaluation) {
            for (std::size_t s = 0; s < model->data.size(); ++s) {
                const Sequence& sequence = model->data[s];
                helper.runPasses(sequence, passes);
                EXPECT_TRUE(sameBits(owner.addPassed(sequence, passes, &plans[s]), alone.addSequence(sequence)))
                    << "sequence " << s;
            }
        }
        EXPECT_EQ(std::isnan(alone.gradient()[0]), row.scaling == 0);
        EXPECT_TRUE(sameBits(owner.gradient(), alone.gradient()));
        EXPECT_EQ(helper.gradient(), std::vector<double>(alone.gradient().size(), 0.0));
    }
}

// An empty model of `labels` labels holding the L*L edge features; the edge
// cache is built once the state features are added.
void startWithAllEdges(EngineModel& model, std::int32_t labels) {
    model.options.labelCount = labels;
    model.generator.options = &model.options;
    model.generator.trainData = &model.data;
    testing::addEveryEdgeFeature(model.generator, labels);
}

// Predicate groups of many sizes, as the state cache builds them: groups
// holding a good part of the labels become dense rows of the slot table
// (with padding for the labels they lack), the others keep their slots. One
// predicate is listed twice at a position and several recur along the
// sequences, and bigram-state predicates add groups whose labels repeat.
// Sums agree to the bit with the plain recursion, with occurrence plans made
// and taken.
TEST(SequenceLogli, DenseRowsAndSparseGroupsMatchPlainRecursion) {
    // Ten labels: rows are padded to 16 slots, so padding follows every row.
    constexpr std::int32_t kLabels = 10;
    {
        EngineModel model;
        startWithAllEdges(model, kLabels);
        model.options.bigramState = true;
        // The labels of each predicate's features: all, most, a third (the
        // smallest dense row), two, one.
        const std::vector<std::vector<std::int32_t>> labelsOf = {
            {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 2, 3, 5, 6, 8}, {1, 4, 7}, {3, 8}, {5}, {0, 1, 2, 4, 6, 7, 8}};
        PredicateDictionary& predicates = model.options.predicateDictionary;
        std::vector<const Feature*> alone;
        for (std::size_t p = 0; p < labelsOf.size(); ++p) {
            const std::string text = std::string("p").append(std::to_string(p));
            predicates.intern(text);
            for (const std::int32_t y : labelsOf[p]) {
                Feature state(y, text);
                model.generator.addFeature(state);
            }
        }
        // Bigram state: distinct labels (may become a row) and repeated ones.
        const std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> pairsOf = {
            {{0, 3}, {2, 2}, {4, 1}, {6, 0}}, {{1, 1}, {1, 5}, {3, 0}, {3, 3}, {7, 2}}};
        for (std::size_t p = 0; p < pairsOf.size(); ++p) {
            const std::string text = "Bq" + std::to_string(p);
            predicates.intern(text);
            for (const auto& [y, z] : pairsOf[p]) {
                Feature bigram;
                bigram.setState(y, z, text);
                model.generator.addFeature(bigram);
            }
        }
        model.generator.buildEdgeCache();

        std::mt19937 random(41);
        std::uniform_int_distribution<std::int32_t> labelOf(0, kLabels - 1);
        std::uniform_int_distribution<std::int32_t> predicateOf(0, predicates.count() - 1);
        std::uniform_int_distribution<std::int32_t> countOf(0, 5);
        for (std::int32_t s = 0; s < 10; ++s) {
            Sequence sequence(static_cast<std::size_t>(2 + s % 6));
            for (Observation& observation : sequence) {
                observation.label = labelOf(random);
                for (std::int32_t i = countOf(random); i > 0; --i) observation.predicates.push_back(predicateOf(random));
                if (observation.label % 3 == 0) observation.predicates.push_back(0);
                if (observation.label % 4 == 1 && !observation.predicates.empty()) {
                    observation.predicates.push_back(observation.predicates.front());
                }
            }
            model.data.push_back(std::move(sequence));
        }
        {
            testing::StdoutCapture quiet;
            model.generator.cacheStateFeatures(model.data);
        }
        model.generator.allocateWeights();
        std::uniform_real_distribution<double> weightOf(-1.0, 1.0);
        for (double& weight : model.generator.weights) weight = weightOf(random);

        const double* weights = model.generator.weights.data();
        const std::int32_t features = model.generator.featureCount();
        SlotTable table;
        table.build(model.generator, weights);
        ASSERT_TRUE(table.fastLayout());
        EXPECT_GE(table.denseEnd(), 4u * kLabels);  // four rows at least
        EXPECT_GT(table.slotCount(), table.denseEnd());

        std::vector<double> reference(static_cast<std::size_t>(features), 0.0);
        std::vector<double> logli;
        for (const Sequence& sequence : model.data) {
            logli.push_back(referenceSequenceLogli(model.generator, sequence, weights, reference));
        }
        std::vector<OccurrencePlan> plans(model.data.size());
        for (const char* round : {"plans made", "plans taken"}) {
            SCOPED_TRACE(round);
            SequenceWorkspace workspace(kLabels, features);
            workspace.beginEvaluation(model.generator, weights, &table);
            for (std::size_t s = 0; s < model.data.size(); ++s) {
                EXPECT_TRUE(sameBits(workspace.addSequence(model.data[s], &plans[s]), logli[s])) << s;
            }
            EXPECT_TRUE(sameBits(workspace.gradient(), reference));
        }
    }
}

// A sequence whose repeated groups need more expected counts than a plan
// can address (65,535) gets no plan and is folded after the whole
// sequence, with the same bits as the plain recursion.
TEST(SequenceLogli, SequenceTooLargeForAPlanMatchesPlainRecursion) {
    constexpr std::int32_t kLabels = 3;
    constexpr std::int32_t kPredicates = 21846;  // rows of 3: 65,538 counts, each group met twice
    EngineModel model;
    startWithAllEdges(model, kLabels);
    model.options.scaling = 1;
    for (std::int32_t p = 0; p < kPredicates; ++p) {
        const std::string text = std::to_string(p);
        model.options.predicateDictionary.intern(text);
        for (std::int32_t y = 0; y < kLabels; ++y) {
            Feature state(y, text);
            model.generator.addFeature(state);
        }
    }
    model.generator.buildEdgeCache();
    Sequence sequence(static_cast<std::size_t>(kPredicates));
    for (std::int32_t k = 0; k < kPredicates; ++k) {
        sequence[k].label = k % kLabels;
        sequence[k].predicates = {k, (k + 1) % kPredicates};
    }
    model.data.push_back(sequence);
    {
        testing::StdoutCapture quiet;
        model.generator.cacheStateFeatures(model.data);
    }
    model.generator.allocateWeights();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> weightOf(-1.0, 1.0);
    for (double& weight : model.generator.weights) weight = weightOf(random);
    const double* weights = model.generator.weights.data();
    const std::int32_t features = model.generator.featureCount();

    std::vector<double> reference(static_cast<std::size_t>(features), 0.0);
    const double logli = referenceSequenceLogli(model.generator, model.data[0], weights, reference);
    SlotTable table;
    table.build(model.generator, weights);
    ASSERT_TRUE(table.disjointGroups());
    OccurrencePlan plan;
    for (int round = 0; round < 2; ++round) {
        SequenceWorkspace workspace(kLabels, features);
        workspace.beginEvaluation(model.generator, weights, &table);
        EXPECT_TRUE(sameBits(workspace.addSequence(model.data[0], &plan), logli)) << round;
        EXPECT_TRUE(sameBits(workspace.gradient(), reference)) << round;
        EXPECT_FALSE(plan.made);
    }
}

}  // namespace
}  // namespace mirel::trainer
