/*
 * Checks the caches that spare the generator a key lookup per feature: the state features attached
 * to each observation and the list of edge features. A Fixture ties options, generator and data
 * together; a test registers feature keys, adds observations, builds a cache and reads it back as
 * keys or pointers. Keys must be registered before the cache is built, and caching state features
 * uses up the predicates. Two tests compare a cache with the plain method of looking up each key
 * in turn.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/feature_generator.h"
#include "tests/support/predicate_texts.h"
#include "tests/support/edge_features.h"
#include "tests/support/state_table_access.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using Keys = std::vector<std::string>;

// The generator keeps pointers to the options and data of the same object, so a Fixture must stay
// where it was made; a copy's generator would still point at the original's members.
struct Fixture {
    Options options;
    FeatureGenerator generator;
    DataSet data;

    Fixture(std::int32_t labelCount, bool bigramState) {
        options.labelCount = labelCount;
        options.bigramState = bigramState;
        generator.options = &options;
        generator.trainData = &data;
    }
    // Ids follow the order of registration from 0, which lets tests name a record as features[k].
    // The key texts are passed on as they are, so keys of odd forms can be registered too.
    void registerKeys(const Keys& keys) {
        for (const std::string& key : keys) {
            Feature feature;
            feature.key = key;
            generator.addFeature(feature);
        }
    }
    // Every text gets an id in the options' dictionary, also one that no feature mentions; such a
    // predicate is known to the dictionary but must attach nothing.
    std::vector<std::int32_t> ids(const std::vector<std::string>& predicates) {
        return testing::internTexts(options.predicateDictionary, predicates);
    }
    void addObservation(const std::vector<std::string>& predicates) {
        // The first call creates the sequence and later calls extend it, so all observations added
        // this way lie in data[0] unless a test adds sequences itself.
        if (data.empty()) data.emplace_back();
        Observation observation;
        observation.label = 0;
        observation.predicates = ids(predicates);
        data.back().push_back(std::move(observation));
    }
};

Keys cachedKeys(const FeatureGenerator& generator, const Observation& observation) {
    Keys keys;
    // The observation's own list does not hold the features themselves; the generator has to
    // resolve it, in the order in which the features will be used.
    for (const Feature* feature : generator.stateFeaturesOf(observation)) keys.push_back(feature->key.str());
    return keys;
}

TEST(CacheStateFeatures, AttachesRegisteredFeaturesPredicateByPredicateInLabelOrder) {
    struct Case {
        const char* name;
        std::int32_t labelCount;
        bool bigramState;
        Keys registered;  // in registration order
        std::vector<std::string> predicates;
        Keys cached;
    };
    // With -j 1 and two labels, Bx is looked up for the pairs (0,0), (0,1), (1,0) and (1,1). So
    // s_0_2_Bx falls outside L, s_0_-1_Bx is a unigram key and is passed over, and the remaining
    // three come out in pair order, not in the order they were registered.
    const Case cases[] = {
        {"unigram features of labels 2 and 0: label 0 first", 3, false,
         {"s_2_-1_p", "s_0_-1_p"}, {"p"}, {"s_0_-1_p", "s_2_-1_p"}},
        {"a predicate written twice attaches its features twice", 2, false,
         {"s_1_-1_p", "s_0_-1_q"}, {"p", "q", "p"}, {"s_1_-1_p", "s_0_-1_q", "s_1_-1_p"}},
        {"unknown predicates and labels outside L give nothing", 2, false,
         {"s_2_-1_p", "s_0_-1_p", "s_-1_-1_p", "e_0_0"}, {"unknown", "p"}, {"s_0_-1_p"}},
        {"-j 1: B predicate label-major over (label, previous label), no unigram", 2, true,
         {"s_1_1_Bx", "s_0_-1_Bx", "s_1_0_Bx", "s_0_1_Bx", "s_0_2_Bx"}, {"Bx"},
         {"s_0_1_Bx", "s_1_0_Bx", "s_1_1_Bx"}},
        {"-j 0: B predicate looked up as unigram only", 2, false,
         {"s_1_1_Bx", "s_0_-1_Bx", "s_1_0_Bx"}, {"Bx"}, {"s_0_-1_Bx"}},
        {"-j 1: lower-case b is unigram", 2, true,
         {"s_1_0_bx", "s_0_-1_bx"}, {"bx"}, {"s_0_-1_bx"}},
        {"predicates with underscores and digits; only keys in the form stateKey builds", 2, false,
         {"s_1_-1_a_b", "s_0_-1_1_-1_x", "s_01_-1_x", "s_-0_-1_x", "s_0_-01_x", "s_0_-1_x"},
         {"a_b", "1_-1_x", "x"}, {"s_1_-1_a_b", "s_0_-1_1_-1_x", "s_0_-1_x"}},
        {"no predicates, no features", 2, false, {"s_0_-1_p"}, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture fixture(test.labelCount, test.bigramState);
        // Registration order differs from the expected order in several cases, so a cache that
        // merely followed the ids would fail.
        fixture.registerKeys(test.registered);
        fixture.addObservation(test.predicates);
        mirel::testing::captureStdout([&] { fixture.generator.cacheStateFeatures(fixture.data); });
        const Observation& observation = fixture.data[0][0];
        EXPECT_EQ(cachedKeys(fixture.generator, observation), test.cached);
        // Caching empties the predicate list, so the predicates can not be read from the
        // observation afterwards.
        EXPECT_TRUE(observation.predicates.empty());
        for (const Feature* feature : fixture.generator.stateFeaturesOf(observation)) {
            // The cache must lead to the generator's own record and not to a copy, or later
            // changes to the record would not be seen through it.
            EXPECT_EQ(feature, &fixture.generator.features[static_cast<std::size_t>(feature->id)]);
        }
    }
}

// The cache must hold exactly what looking every key up one by one gives.
TEST(CacheStateFeatures, MatchesOneLookupPerKeyOnRandomData) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(20240611);
    // Some texts contain underscores, digits or a leading -1 and so look like parts of a key. With
    // "-1_p", for instance, the unigram key of label 0 is s_0_-1_-1_p, which is easy to split in
    // the wrong place.
    const std::vector<std::string> alphabet = {"p", "q", "Bp", "Bq", "b", "B", "a_b", "0_1", "-1_p", "B_0"};
    for (int round = 0; round < 200; ++round) {
        const std::int32_t labelCount = 1 + static_cast<std::int32_t>(random() % 4);
        const bool bigramState = random() % 2 == 0;
        Fixture fixture(labelCount, bigramState);
        Keys registered;
        for (int i = 0; i < 30; ++i) {
            // Labels run from -1 to 4 and previous labels from -2 to 4, while L is at most 4, so
            // some keys lie outside the valid range whatever L is.
            std::int32_t label = static_cast<std::int32_t>(random() % 6) - 1;
            std::int32_t prevLabel = static_cast<std::int32_t>(random() % 7) - 2;
            registered.push_back(stateKey(label, prevLabel, alphabet[random() % alphabet.size()]));
        }
        fixture.registerKeys(registered);
        // The texts are kept apart because the observations lose their predicates when the cache
        // is built, and the comparison needs them afterwards.
        std::vector<std::vector<std::string>> lines;
        for (int t = 0; t < 5; ++t) {
            std::vector<std::string> predicates;
            for (std::size_t n = random() % 6; n > 0; --n) predicates.push_back(alphabet[random() % alphabet.size()]);
            lines.push_back(predicates);
            fixture.addObservation(predicates);
        }

        mirel::testing::captureStdout([&] { fixture.generator.cacheStateFeatures(fixture.data); });

        for (std::size_t t = 0; t < lines.size(); ++t) {
            std::vector<const Feature*> expected;
            for (const std::string& x : lines[t]) {
                // Upper-case B at the start selects pair lookups, and only with the option on; "b"
                // stays unigram. No text in the alphabet is empty, so x[0] is a real character.
                const bool bigram = bigramState && x[0] == 'B';
                for (std::int32_t y = 0; y < labelCount; ++y) {
                    // For a bigram predicate z runs over 0 to L-1. Otherwise the range is -1 up to
                    // but not including 0, which is the single value -1 that marks a unigram key.
                    for (std::int32_t z = bigram ? 0 : -1; z < (bigram ? labelCount : 0); ++z) {
                        if (const Feature* f = fixture.generator.featureByKey(stateKey(y, z, x))) expected.push_back(f);
                    }
                }
            }
            // The vectors are compared as sequences of pointers, so order and repetitions count as
            // well as membership.
            ASSERT_EQ(fixture.generator.stateFeaturesOf(fixture.data[0][t]), expected) << "round " << round << " position " << t;
        }
    }
}

TEST(CacheStateFeatures, PrintsOneDotPerSequenceAndReleasesAllPredicates) {
    Fixture fixture(2, false);
    fixture.registerKeys({"s_1_-1_k"});
    for (int s = 0; s < 3; ++s) {
        fixture.data.emplace_back();
        Observation observation;
        observation.predicates = fixture.ids({"k", "none"});
        fixture.data.back().push_back(observation);
        // The second observation has no predicates at all; it must get an empty list and add no
        // dot, so six observations still print three dots.
        fixture.data.back().push_back(Observation{});
    }
    EXPECT_EQ(mirel::testing::captureStdout([&] { fixture.generator.cacheStateFeatures(fixture.data); }), "...");
    for (const Sequence& sequence : fixture.data) {
        EXPECT_EQ(cachedKeys(fixture.generator, sequence[0]), Keys{"s_1_-1_k"});
        EXPECT_TRUE(sequence[1].stateFeatures.empty());
        for (const Observation& observation : sequence) {
            EXPECT_TRUE(observation.predicates.empty());
            // A null data pointer shows that the storage itself was given back; merely clearing
            // the vector would usually keep its capacity.
            EXPECT_EQ(observation.predicates.data(), nullptr);
        }
    }
}

TEST(BuildStateCaches, CachesTheTestDataOnlyWithATestFile) {
    for (std::int32_t testFileGiven : {0, 1}) {
        SCOPED_TRACE(testFileGiven);
        Fixture fixture(1, false);
        fixture.registerKeys({"s_0_-1_k"});
        fixture.addObservation({"k"});
        DataSet test(1);
        test[0].push_back(Observation{});
        // The predicate is written twice, so a cached test observation holds its feature twice.
        test[0][0].predicates = fixture.ids({"k", "k"});
        fixture.generator.testData = &test;
        fixture.options.testFileGiven = testFileGiven;
        // The training data give one dot in both rounds, and the test sequence adds the second
        // when a test file is given.
        EXPECT_EQ(mirel::testing::captureStdout([&] { fixture.generator.buildStateCaches(); }), testFileGiven ? ".." : ".");
        EXPECT_EQ(cachedKeys(fixture.generator, fixture.data[0][0]), Keys{"s_0_-1_k"});
        EXPECT_EQ(cachedKeys(fixture.generator, test[0][0]), testFileGiven ? (Keys{"s_0_-1_k", "s_0_-1_k"}) : Keys{});
        // Without a test file the test data must stay untouched, both predicates included.
        EXPECT_EQ(test[0][0].predicates.size(), testFileGiven ? 0u : 2u);
    }
}

// Explicit lists: each feature gets one group, created once and reused, and
// a feature the predicate groups hold keeps its one slot.
TEST(AttachStateFeatures, ListsTheGivenFeaturesWithOneSlotPerFeature) {
    Fixture fixture(2, false);
    fixture.registerKeys({"s_0_-1_p", "s_1_-1_p", "s_0_-1_q"});
    fixture.addObservation({"p", "q"});
    mirel::testing::captureStdout([&] { fixture.generator.cacheStateFeatures(fixture.data); });
    const auto& features = fixture.generator.features;
    // The slot count after ordinary caching is the baseline: p's and q's features already have
    // their slots by now.
    const std::size_t slots = fixture.generator.stateFeatureTable().slots().size();

    Observation observation;
    testing::attachStateFeatures(fixture.generator, observation, {&features[2], &features[1], &features[2]});
    // A second call appends to the observation's list instead of replacing it, which is why four
    // entries are expected.
    testing::attachStateFeatures(fixture.generator, observation, {&features[1]});
    EXPECT_EQ(fixture.generator.stateFeaturesOf(observation),
              (std::vector<const Feature*>{&features[2], &features[1], &features[2], &features[1]}));
    // Equal entries mean that the same group was reused for the same feature, within one call and
    // also across the two.
    EXPECT_EQ(observation.stateFeatures[0], observation.stateFeatures[2]);
    EXPECT_EQ(observation.stateFeatures[1], observation.stateFeatures[3]);
    EXPECT_EQ(fixture.generator.stateFeatureTable().slots().size(), slots);
    // Adding groups must not disturb the lists attached earlier through predicates.
    EXPECT_EQ(cachedKeys(fixture.generator, fixture.data[0][0]), (Keys{"s_0_-1_p", "s_1_-1_p", "s_0_-1_q"}));

    // This feature was never registered with the generator, so no slot exists for it yet and
    // exactly one has to be added.
    Feature outside;
    testing::attachStateFeatures(fixture.generator, observation, {&outside});
    EXPECT_EQ(fixture.generator.stateFeatureTable().slots().size(), slots + 1);
    EXPECT_EQ(fixture.generator.stateFeaturesOf(observation).back(), &outside);
}

TEST(BuildEdgeCache, HoldsEveryEdgeFeatureInIdOrderOrNothingWithoutEdgeFeatures) {
    for (bool bigramEdge : {true, false}) {
        SCOPED_TRACE(bigramEdge);
        Fixture fixture(3, false);
        fixture.options.bigramEdge = bigramEdge;
        testing::addEveryEdgeFeature(fixture.generator, 3);
        // The state key contains the text of an edge key, e_0_0, but starts with s_, so it must
        // not be counted among the nine edges.
        fixture.registerKeys({"s_0_-1_e_0_0"});
        for (int build = 0; build < 2; ++build) {  // a rebuild starts from an empty list
            EXPECT_EQ(mirel::testing::captureStdout([&] { fixture.generator.buildEdgeCache(); }),
                      bigramEdge ? "" : "...do not use edge features...");
            const auto& edges = fixture.generator.edgeFeatures;
            ASSERT_EQ(edges.size(), bigramEdge ? 9u : 0u);
            // The edges were added before the state feature and take ids 0 to 8, so position k in
            // the cache has to be record k.
            for (std::size_t k = 0; k < edges.size(); ++k) EXPECT_EQ(edges[k], &fixture.generator.features[k]);
        }
    }
}

// The cache holds, label-major, what looking each key e_<y>_<z> up finds,
// also among keys of other forms and labels outside L.
TEST(BuildEdgeCache, MatchesOneLookupPerLabelPair) {
    Fixture fixture(3, false);
    // Five keys fit: e_0_0, e_0_1, e_1_0, e_1_2 and e_2_2, and that is also their order in the
    // cache although e_1_0 was registered first. The others have leading zeros or signs, missing
    // or extra parts, a label outside 0 to 2 or another prefix.
    fixture.registerKeys({"e_1_0", "e_01_0", "e_0_2_x", "e_2_2", "e_3_0", "e_0_-1", "e_-0_1", "e_0_0", "e__1",
                          "s_0_-1_e_1_1", "e_0_1", "e_2", "e_1_2"});
    mirel::testing::captureStdout([&] { fixture.generator.buildEdgeCache(); });
    std::vector<const Feature*> expected;
    std::string key;
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t z = 0; z < 3; ++z) {
            writeEdgeKey(key, y, z);
            if (const Feature* feature = fixture.generator.featureByKey(key)) expected.push_back(feature);
        }
    }
    // The fixed count guards the comparison below, which would also hold if the lookups and the
    // cache both found nothing.
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(fixture.generator.edgeFeatures, expected);
}

TEST(ClearFeatures, ForgetsTheKeysAndTheEdgeCacheWithTheRecords) {
    Fixture fixture(1, false);
    Feature edge(0, 0);
    fixture.generator.addFeature(edge);
    // The cache is filled before the clearing, since an edge list that was empty all along would
    // prove nothing. It holds pointers to the records, so it has to go when they do.
    fixture.generator.buildEdgeCache();
    fixture.generator.clearFeatures();
    EXPECT_EQ(fixture.generator.featureCount(), 0);
    EXPECT_EQ(fixture.generator.featureByKey("e_0_0"), nullptr);
    EXPECT_TRUE(fixture.generator.edgeFeatures.empty());
    Feature again(0, 0);
    // The same key must count as new and start again at id 0; a key left in the index would lead
    // to a record that is gone.
    EXPECT_EQ(fixture.generator.addFeature(again), 0);
    EXPECT_EQ(fixture.generator.featureCount(), 1);
}

}  // namespace
}  // namespace mirel
