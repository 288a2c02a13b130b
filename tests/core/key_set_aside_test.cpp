/*
 * Checks that a generator can empty the keys of its features and later write the same texts again,
 * and that it keeps all of them when one could not be rebuilt. Each test fills a Model, notes the
 * keys, calls setKeysAside with the predicate dictionary and compares. Between that call and
 * restoreKeys, lookups and additions throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/feature_generator.h"

namespace mirel {
namespace {

// The fields are given beside the key rather than read from it, so a record can be made whose
// labels and key disagree.
struct Registered {
    FeatureKind kind;
    std::int32_t label;
    std::int32_t prevLabel;
    std::string key;
};

// Returns copies, which stay intact when the generator empties its own keys.
std::vector<std::string> keysOf(const FeatureGenerator& generator) {
    std::vector<std::string> keys;
    for (const Feature& feature : generator.features) keys.push_back(feature.key.str());
    return keys;
}

// A generator holding `features` in order, with the predicates of the state
// keys (the text after their third "_") interned, but for `unknownPredicate`.
struct Model {
    // The generator points to these options, so they are declared first and destroyed last. A
    // copied Model would still point to the options of the one it came from.
    Options options;
    FeatureGenerator generator;

    explicit Model(const std::vector<Registered>& features, const char* unknownPredicate = nullptr) {
        generator.options = &options;
        for (const Registered& registered : features) {
            Feature feature;
            feature.kind = registered.kind;
            feature.label = registered.label;
            feature.prevLabel = registered.prevLabel;
            feature.key = registered.key;
            generator.addFeature(feature);
            const std::string_view predicate = generator.features.back().predicate();
            // The pointer is tested before the comparison because a string_view may not be made
            // from null. With null, every state predicate is interned, the empty one included.
            if (registered.kind == kStateFeature && !(unknownPredicate && predicate == unknownPredicate)) {
                options.predicateDictionary.intern(predicate);
            }
        }
    }
};

TEST(KeySetAside, WritesEveryKeyAgainAsItWasAndRefusesLookupsMeanwhile) {
    const std::vector<Registered> features = {
        {kEdgeFeature, 0, 0, "e_0_0"},
        {kEdgeFeature, 12, 3, "e_12_3"},
        {kStateFeature, 1, -1, "s_1_-1_w[0]=the"},
        {kStateFeature, 0, -1, "s_0_-1_a_b__c_"},      // underscores inside the predicate
        {kStateFeature, 2, 1, "s_2_1_B_pos[-1]=DT"},  // a bigram state feature
        {kStateFeature, 3, -1, "s_3_-1_w=\xc3\xa9t\xc3\xa9"},
        {kStateFeature, 1, -1, "s_1_-1_"},            // an empty predicate
    };
    Model model(features);
    const std::vector<std::string> before = keysOf(model.generator);

    ASSERT_TRUE(model.generator.setKeysAside(model.options.predicateDictionary));
    EXPECT_TRUE(model.generator.keysSetAside());
    for (const Feature& feature : model.generator.features) EXPECT_TRUE(feature.key.empty());
    EXPECT_THROW(model.generator.featureByKey("e_0_0"), std::logic_error);
    // Its key, e_0_1, is not in the list above, so the refusal cannot come from a repeated key.
    Feature extra(0, 1);
    EXPECT_THROW(model.generator.addFeature(extra), std::logic_error);

    model.generator.restoreKeys(model.options.predicateDictionary);
    EXPECT_FALSE(model.generator.keysSetAside());
    EXPECT_EQ(keysOf(model.generator), before);
    for (std::size_t i = 0; i < features.size(); ++i) {
        const Feature* found = model.generator.featureByKey(features[i].key);
        ASSERT_NE(found, nullptr) << features[i].key;
        EXPECT_EQ(found->id, static_cast<std::int32_t>(i));
    }
}

TEST(KeySetAside, KeepsAllKeysWhenOneCouldNotBeWrittenAgain) {
    struct Case {
        const char* name;
        Registered odd;
        const char* unknownPredicate;
    };
    // Each odd record has a key that its fields and the dictionary would not give back: label 1 is
    // written "s_1_-1_x", not "s_01_-1_x", and labels 2 and 0 give "e_2_0", not "e_2_1".
    const Case cases[] = {
        {"predicate not in the dictionary", {kStateFeature, 1, -1, "s_1_-1_gone"}, "gone"},
        {"label written with a leading zero", {kStateFeature, 1, -1, "s_01_-1_x"}, nullptr},
        {"labels that differ from the key", {kEdgeFeature, 2, 0, "e_2_1"}, nullptr},
        {"a record of no kind", {kUnsetFeature, -1, -1, "odd"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The odd record comes last, after two that could be rebuilt, so the comparison below also
        // shows that those keep their keys.
        Model model({{kEdgeFeature, 0, 0, "e_0_0"}, {kStateFeature, 0, -1, "s_0_-1_x"}, c.odd},
                    c.unknownPredicate);
        const std::vector<std::string> before = keysOf(model.generator);
        EXPECT_FALSE(model.generator.setKeysAside(model.options.predicateDictionary));
        EXPECT_FALSE(model.generator.keysSetAside());
        EXPECT_EQ(keysOf(model.generator), before);
        EXPECT_NE(model.generator.featureByKey(c.odd.key), nullptr);
    }
}

}  // namespace
}  // namespace mirel
