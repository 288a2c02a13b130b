/*
 * Checks that pruning removes from the training data and the dictionary those predicates for which
 * extraction made no feature. Pruning runs last, after reading, wiring, building the dictionary
 * and extracting, since extraction decides which predicates have features. Features, test data and
 * the ids and counts of surviving entries must come out unchanged.
 */
#include "trainer/feature_pruning.h"

#include <gtest/gtest.h>

#include "tests/trainer/trainer_fixtures.h"
#include "trainer/context_dictionary_builder.h"
#include "trainer/feature_extraction.h"

namespace mirel::trainer {
namespace {

using testing::contextOf;
using testing::keysFrom;
using testing::statOf;
using testing::textsOf;
using testing::readData;
using testing::wire;

using Predicates = std::vector<std::vector<std::string>>;  // per observation, all sequences

// Flattens the sequences into one list; an observation without predicates stays in it as an empty
// entry, so positions still match the input lines.
Predicates predicatesOf(const DataSet& data, const Options& options) {
    Predicates all;
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            all.push_back(textsOf(options.predicateDictionary, observation.predicates));
        }
    }
    return all;
}

TEST(PruneContextPredicates, RemovesEveryOccurrenceOfPredicatesWithoutFeatures) {
    struct Case {
        const char* name;
        const char* data;
        std::int32_t threshold;  // -r and -f
        Predicates remaining;
        std::map<std::string, std::int32_t> ids;  // surviving entries
    };
    // In the first case seldom occurs 3 times but once each with A, B and C, so no pair exceeds 1
    // and it goes. k occurs 3 times with A and stays. Ids are not renumbered: once was 0, so k
    // keeps 1.
    const Case cases[] = {
        // once gives nothing; rare with every label gives nothing; kept ones stay in order
        {"defaults", "A once k seldom k\nB seldom k\n\nA k\nC seldom\n", 1,
         {{"k", "k"}, {"k"}, {"k"}, {}}, {{"k", 1}}},
        {"an observation can lose all its predicates", "A x y\nB k\nB k\n", 1,
         {{}, {"k"}, {"k"}}, {{"k", 2}}},
        {"nothing pruned with -r 0 -f 0", "A x y\nB y z\n", 0,
         {{"x", "y"}, {"y", "z"}}, {{"x", 0}, {"y", 1}, {"z", 2}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Options options;
        options.rareContextThreshold = test.threshold;
        options.rareFeatureThreshold = test.threshold;
        DataSet data = readData(test.data, options);
        CrfModel model;
        wire(model, options, data);
        buildDictionary(data, model.contexts);
        extractFeatures(model.generator);
        // Taken before pruning, to show that the feature list and its order do not change.
        std::vector<std::string> featuresBefore = keysFrom(model.generator, 0);

        pruneContextPredicates(model.generator);

        EXPECT_EQ(predicatesOf(data, options), test.remaining);
        // Sorted by text, so the order in which forEach visits the entries does not matter.
        std::map<std::string, std::int32_t> ids;
        model.contexts.forEach([&](std::int32_t predicate, const ContextEntry& entry) {
            ids[std::string(options.predicateDictionary.text(predicate))] = entry.id;
        });
        EXPECT_EQ(ids, test.ids);
        EXPECT_EQ(keysFrom(model.generator, 0), featuresBefore);
    }
}

TEST(PruneContextPredicates, LeavesTheTestDataAndTheSurvivingCountsAlone) {
    Options options;
    // Both occurrences of k in the first observation count, so k has 2+1 = 3; gone has 1 and gets
    // no feature.
    DataSet train = readData("A k k gone\nA k\n", options);
    DataSet test = readData("A gone unknown k\n", options);
    CrfModel model;
    wire(model, options, train, &test);
    buildDictionary(train, model.contexts);
    extractFeatures(model.generator);
    pruneContextPredicates(model.generator);

    EXPECT_EQ(predicatesOf(train, options), (Predicates{{"k", "k"}, {"k"}}));
    EXPECT_EQ(predicatesOf(test, options), (Predicates{{"gone", "unknown", "k"}}));
    ASSERT_EQ(model.contexts.size(), 1u);
    // Still 3, not 4: the k in the test data is not counted.
    EXPECT_EQ(contextOf(model, options, "k").count, 3);
    EXPECT_EQ(statOf(model, contextOf(model, options, "k"), 0).count, 3);
}

}  // namespace
}  // namespace mirel::trainer
