/*
 * Runs feature extraction on tiny inline training texts and checks the resulting feature list and
 * the marks left in the context dictionary. Each text is read first, which numbers labels and
 * predicates in the options; then the model is wired, the dictionary counts the training data, and
 * extraction compares those counts with the thresholds. Edge features take the first L*L ids for L
 * labels, so with two labels the state features start at id 4. The expected keys and ids rest on
 * that layout and on the order of first occurrence.
 */
#include "trainer/feature_extraction.h"

#include <gtest/gtest.h>

#include "tests/trainer/trainer_fixtures.h"
#include "trainer/context_dictionary_builder.h"

namespace mirel::trainer {
namespace {

using testing::contextOf;
using testing::keysFrom;
using testing::statOf;
using testing::readData;
using testing::wire;

// Keeps the options and data next to the model wired to them, so that a test can set options first
// and inspect all three after the run.
struct Extracted {
    Options options;
    DataSet data;
    CrfModel model;
};

// Thresholds and switches must be set in run.options before the call. The order is fixed: reading
// fills the data, buildDictionary needs that data, and extractFeatures needs the counts.
void extract(Extracted& run, const std::string& text) {
    run.data = readData(text, run.options);
    wire(run.model, run.options, run.data);
    buildDictionary(run.data, run.model.contexts);
    extractFeatures(run.model.generator);
}

// p once; q twice with A; r twice with A and once with B.
constexpr const char* kThresholdData = "A p q r\nA q r\n\nB r\n";
// One sequence A B B A B, every position carrying Bx and bx.
constexpr const char* kBigramData = "A Bx bx\nB Bx bx\nB Bx bx\nA Bx bx\nB Bx bx\n";

// A count has to exceed its threshold, not just reach it. In kThresholdData r occurs 3 times, so
// it passes -r 2 while q with 2 does not; the pair r with B occurs once and fails -f 1.
TEST(ExtractFeatures, KeepsStateFeaturesThatPassBothThresholdsInOrderOfFirstOccurrence) {
    struct Case {
        const char* name;
        const char* data;
        std::int32_t contextThreshold;  // -r
        std::int32_t featureThreshold;  // -f
        bool bigramState;               // -j
        // Expected keys in id order, edges left out: label, previous label (-1 for a unigram
        // feature), then the predicate text. A is label 0 and B is label 1.
        std::vector<std::string> stateKeys;
    };
    const Case cases[] = {
        {"defaults: once gives nothing, 2 with A gives A, 2+1 gives A only", kThresholdData, 1, 1, false,
         {"s_0_-1_q", "s_0_-1_r"}},
        {"-r 0 -f 0: every occurrence", kThresholdData, 0, 0, false,
         {"s_0_-1_p", "s_0_-1_q", "s_0_-1_r", "s_1_-1_r"}},
        {"-r 1 -f 0: only predicates seen more than once", kThresholdData, 1, 0, false,
         {"s_0_-1_q", "s_0_-1_r", "s_1_-1_r"}},
        {"-r 2 -f 0: only the predicate seen three times", kThresholdData, 2, 0, false,
         {"s_0_-1_r", "s_1_-1_r"}},
        {"-r 0 -f 1: only pairs seen more than once", kThresholdData, 0, 1, false,
         {"s_0_-1_q", "s_0_-1_r"}},
        {"-j 1: B predicate unigram first, then keyed by previous gold label", kBigramData, 0, 0, true,
         {"s_0_-1_Bx", "s_0_-1_bx", "s_1_0_Bx", "s_1_-1_bx", "s_1_1_Bx", "s_0_1_Bx"}},
        {"-j 0: B predicates are unigram", kBigramData, 0, 0, false,
         {"s_0_-1_Bx", "s_0_-1_bx", "s_1_-1_Bx", "s_1_-1_bx"}},
        {"-j 1: B at the first position of every sequence is unigram", "A Bx\n\nB Bx\n\nA Bx\n", 0, 0, true,
         {"s_0_-1_Bx", "s_1_-1_Bx"}},
        {"predicate with underscores copied verbatim", "A a_b\nA a_b\nB c\n", 1, 1, false, {"s_0_-1_a_b"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Extracted run;
        run.options.rareContextThreshold = test.contextThreshold;
        run.options.rareFeatureThreshold = test.featureThreshold;
        run.options.bigramState = test.bigramState;
        extract(run, test.data);
        const FeatureGenerator& generator = run.model.generator;
        // The 4 below skips the 2*2 edge keys, so it is right only for two labels.
        ASSERT_EQ(run.options.labelCount, 2);
        EXPECT_EQ(keysFrom(generator, 4), test.stateKeys);
        for (std::size_t i = 0; i < generator.features.size(); ++i) {
            EXPECT_EQ(generator.features[i].id, static_cast<std::int32_t>(i));
            // The lookup by key has to return the element inside the features vector itself, not
            // an equal copy.
            EXPECT_EQ(generator.featureByKey(generator.features[i].key), &generator.features[i]);
        }
    }
}

TEST(ExtractFeatures, EdgeFeaturesComeFirstForEveryLabelPairWhateverTheEdgeSwitch) {
    for (bool bigramEdge : {true, false}) {
        SCOPED_TRACE(bigramEdge ? "-b 1" : "-b 0");
        Extracted run;
        run.options.bigramEdge = bigramEdge;
        extract(run, "A u\nB v\nC w\n");  // nothing passes the default thresholds
        const FeatureGenerator& generator = run.model.generator;
        ASSERT_EQ(generator.featureCount(), 9);
        for (std::int32_t label = 0; label < 3; ++label) {
            for (std::int32_t prevLabel = 0; prevLabel < 3; ++prevLabel) {
                // The label picks the block and the previous label the place in it: label 2 after
                // label 1 is at 2*3+1 = 7.
                const Feature& edge = generator.features[static_cast<std::size_t>(label * 3 + prevLabel)];
                EXPECT_EQ(edge.kind, kEdgeFeature);
                EXPECT_EQ(edge.key, edgeKey(label, prevLabel));
                EXPECT_EQ(edge.label, label);
                EXPECT_EQ(edge.prevLabel, prevLabel);
                EXPECT_EQ(edge.weight, 0.0);
            }
        }
    }
}

TEST(ExtractFeatures, LabelsKnownOnlyFromTheTestFileGetEdgeFeaturesOnly) {
    Extracted run;
    // p occurs twice with A, which is above the default thresholds of 1 and gives s_0_-1_p.
    run.data = readData("A p\nA p\n", run.options);
    // Must be read before extraction: Z becomes label 1 here and raises the label count to 2,
    // hence four edge features. The pair of Z and p gives no state feature.
    DataSet test = readData("Z p\n", run.options);  // same label dictionary
    wire(run.model, run.options, run.data, &test);
    buildDictionary(run.data, run.model.contexts);
    extractFeatures(run.model.generator);
    EXPECT_EQ(run.options.labelCount, 2);
    EXPECT_EQ(keysFrom(run.model.generator, 0),
              (std::vector<std::string>{"e_0_0", "e_0_1", "e_1_0", "e_1_1", "s_0_-1_p"}));
}

TEST(ExtractFeatures, RecordsTheLatestNewFeatureOfEachLabelInTheDictionary) {
    Extracted run;
    run.options.rareContextThreshold = 0;
    run.options.rareFeatureThreshold = 0;
    run.options.bigramState = true;
    extract(run, kBigramData);
    // Bx: A at 0 (s_0_-1_Bx = 4), B after A (s_1_0_Bx = 6), B after B
    // (s_1_1_Bx = 8), A after B (s_0_1_Bx = 9), B after A again: known, so
    // label B keeps 8.
    const ContextEntry& bx = contextOf(run.model, run.options, "Bx");
    EXPECT_EQ(bx.hasFeature, 1);
    EXPECT_EQ(statOf(run.model, bx, 0).featureId, 9);
    EXPECT_EQ(statOf(run.model, bx, 1).featureId, 8);
    // Counts are kept per label, whatever the previous label: A stands at positions 0 and 3, B at
    // 1, 2 and 4.
    EXPECT_EQ(statOf(run.model, bx, 0).count, 2);
    EXPECT_EQ(statOf(run.model, bx, 1).count, 3);
    const ContextEntry& lower = contextOf(run.model, run.options, "bx");
    // Ids are shared out in order of occurrence across predicates, so those of bx (5 and 7) lie
    // between those of Bx (4, 6, 8 and 9).
    EXPECT_EQ(statOf(run.model, lower, 0).featureId, 5);
    EXPECT_EQ(statOf(run.model, lower, 1).featureId, 7);
}

TEST(ExtractFeatures, LeavesPredicatesWithoutFeaturesUnmarked) {
    Extracted run;
    extract(run, kThresholdData);
    auto contexts = [&](std::string_view text) -> const ContextEntry& { return contextOf(run.model, run.options, text); };
    EXPECT_EQ(contexts("p").hasFeature, 0);
    // -1 means that no feature was made for this predicate and label.
    EXPECT_EQ(statOf(run.model, contexts("p"), 0).featureId, -1);
    EXPECT_EQ(contexts("q").hasFeature, 1);
    // First id after the four edge features; p comes earlier in the text but takes no id.
    EXPECT_EQ(statOf(run.model, contexts("q"), 0).featureId, 4);
    EXPECT_EQ(statOf(run.model, contexts("r"), 0).featureId, 5);
    EXPECT_EQ(statOf(run.model, contexts("r"), 1).featureId, -1);  // one occurrence with B
    EXPECT_EQ(contexts("r").count, 3);                   // counts stay as built
}

}  // namespace
}  // namespace mirel::trainer
