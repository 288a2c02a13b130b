// The applier's state caches must equal those of the generator's own
// per-label lookups, pointer for pointer and in the same order.
#include "applier/unigram_feature_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel::applier {
namespace {

using mirel::testing::captureStdout;

// Registers one feature from its parts. The key is passed separately from the label and predicate
// so that a test can register a key that does not match what the lookups build.
void addFeature(FeatureGenerator& generator, const std::string& key, std::int32_t label, std::int32_t prevLabel,
                std::int32_t kind, const std::string& predicate) {
    Feature feature;
    feature.key = key;
    feature.kind = kind;
    feature.label = label;
    feature.prevLabel = prevLabel;
    feature.predicate = predicate;
    generator.addFeature(feature);
}

TEST(UnigramFeatureIndex, BuildsTheSameCachesAsPerLabelLookups) {
    // No feature is registered for "unknown", so observations also carry predicates that match
    // nothing.
    const std::vector<std::string> predicates = {"a", "b_c", "Bx", "d", "unknown", "x"};
    FeatureGenerator generator;
    for (int y = 0; y < 3; ++y) {
        for (int z = 0; z < 3; ++z) addFeature(generator, edgeKey(y, z), y, z, kEdgeFeature, "");
    }
    // Registered in a label order that is not ascending, with gaps.
    for (const char* p : {"d", "a", "b_c", "Bx"}) {
        for (int y : {2, 0, 1}) {
            // Leaves "d" with labels 2 and 0 only, a gap in the middle of the label range.
            if (std::string(p) == "d" && y == 1) continue;
            addFeature(generator, unigramKey(y, p), y, -1, kStateFeature, p);
        }
    }
    addFeature(generator, stateKey(1, 0, "Bx"), 1, 0, kStateFeature, "Bx");    // bigram: never attached
    addFeature(generator, unigramKey(5, "a"), 5, -1, kStateFeature, "a");       // label beyond L = 4
    addFeature(generator, "s_01_-1_x", 1, -1, kStateFeature, "x");             // no lookup builds this key
    addFeature(generator, "s_2_-1", 2, -1, kStateFeature, "");                 // no predicate
    addFeature(generator, unigramKey(-3, "x"), -3, -1, kStateFeature, "x");    // negative label

    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> pick(0, predicates.size() - 1);
    std::uniform_int_distribution<int> count(0, 4);
    DataSet data(20);
    for (Sequence& sequence : data) {
        // Gives each sequence 1 to 5 observations. An observation gets 0 to 4 predicates, so it
        // may have none or the same one twice.
        sequence.resize(static_cast<std::size_t>(count(random) + 1));
        for (Observation& observation : sequence) {
            for (int k = count(random); k > 0; --k) observation.predicates.push_back(predicates[pick(random)]);
        }
    }
    // Copied before either pass runs, because caching uses up the predicates: they are checked to
    // be empty afterwards.
    DataSet expected = data;

    Options options;
    // Has to match the 4 passed to the index below. Label 3 is in range but has no state feature.
    options.labelCount = 4;
    generator.options = &options;
    std::string expectedDots = captureStdout([&] { generator.cacheStateFeatures(expected); });
    // The index is built after the last addFeature and is gone once this statement ends, yet the
    // cached pointers are compared below, so they have to refer to the generator's features, not
    // to the index.
    std::string dots = captureStdout([&] { UnigramFeatureIndex(generator).cacheStateFeatures(data, 4); });

    EXPECT_EQ(dots, expectedDots);
    // One dot for each of the 20 sequences.
    EXPECT_EQ(dots, std::string(20, '.'));
    std::size_t attached = 0;
    for (std::size_t s = 0; s < data.size(); ++s) {
        for (std::size_t t = 0; t < data[s].size(); ++t) {
            // Both passes draw on the same generator, which is what makes their pointers
            // comparable.
            EXPECT_EQ(data[s][t].stateFeatures, expected[s][t].stateFeatures) << "sequence " << s << " position " << t;
            EXPECT_TRUE(data[s][t].predicates.empty());
            attached += data[s][t].stateFeatures.size();
        }
    }
    // Without this the comparisons would also hold if both passes attached nothing.
    EXPECT_GT(attached, 20u);
}

}  // namespace
}  // namespace mirel::applier
