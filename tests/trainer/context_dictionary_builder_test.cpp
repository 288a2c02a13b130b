/*
 * Checks how a ContextDictionary is filled from training data, both by buildDictionary over a
 * whole data set and by single addPredicate calls. Small texts are parsed by readData, which fills
 * the predicate dictionary in Options; expectDictionary then uses that same dictionary to turn
 * predicate texts back into ids for the lookup. A larger generated data set compares
 * buildDictionary with a reference made by addPredicate, one occurrence at a time.
 */
#include "trainer/context_dictionary_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "tests/trainer/trainer_fixtures.h"

namespace mirel::trainer {
namespace {

using testing::readData;

// Entry as (id, count, hasFeature, {label: (count, featureId)}).
struct ExpectedEntry {
    std::int32_t id;
    std::int32_t count;
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> labels;
};

void expectDictionary(const ContextDictionary& dictionary, const PredicateDictionary& predicates,
                      const std::map<std::string, ExpectedEntry>& expected) {
    // Equal sizes together with a successful lookup of each expected predicate rule out surplus
    // entries. A failed ASSERT returns only from this helper, not from the calling test.
    ASSERT_EQ(dictionary.size(), expected.size());
    for (const auto& [predicate, want] : expected) {
        SCOPED_TRACE(predicate);
        const ContextEntry* found = dictionary.find(predicates.find(predicate));
        ASSERT_NE(found, nullptr);
        const ContextEntry& entry = *found;
        EXPECT_EQ(entry.id, want.id);
        EXPECT_EQ(entry.count, want.count);
        EXPECT_EQ(entry.hasFeature, 0);
        std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> labels;
        dictionary.forEachLabel(entry, [&](std::int32_t label, const LabelStat& stat) {
            // The assignment below would silently overwrite a label listed twice, so repetition is
            // checked first. Collecting into a map also means that label order is not compared
            // here.
            EXPECT_EQ(labels.count(label), 0u) << label;
            labels[label] = {stat.count, stat.featureId};
        });
        EXPECT_EQ(labels, want.labels);
    }
}

TEST(BuildDictionary, CountsPredicatesPerLabelWithIdsInOrderOfFirstAppearance) {
    struct Case {
        const char* name;
        const char* data;
        std::map<std::string, ExpectedEntry> expected;
    };
    // Labels are numbered by first appearance too: A is 0 and B is 1. In the first case y occurs
    // once under each, hence id 1, count 2 and one occurrence for labels 0 and 1. The feature id
    // is expected to be -1 throughout.
    const Case cases[] = {
        {"two observations sharing a predicate", "A x y\nB y z\n",
         {{"x", {0, 1, {{0, {1, -1}}}}},
          {"y", {1, 2, {{0, {1, -1}}, {1, {1, -1}}}}},
          {"z", {2, 1, {{1, {1, -1}}}}}}},
        {"a predicate written twice on one line counts twice", "A w w\n",
         {{"w", {0, 2, {{0, {2, -1}}}}}}},
        {"ids follow first appearance, not string order", "A zeta\n\nB alpha zeta\n",
         {{"zeta", {0, 2, {{0, {1, -1}}, {1, {1, -1}}}}}, {"alpha", {1, 1, {{1, {1, -1}}}}}}},
        {"observations without predicates add nothing", "A\nB q\nA\n", {{"q", {0, 1, {{1, {1, -1}}}}}}},
        {"empty data", "", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Options options;
        DataSet data = readData(test.data, options);
        ContextDictionary dictionary;
        buildDictionary(data, dictionary);
        expectDictionary(dictionary, options.predicateDictionary, test.expected);
    }
}

// Built label by label, the dictionary is the one that adding every
// occurrence in data order gives: the same ids, counts and label lists in
// ascending order, on data with labels met in every order.
TEST(BuildDictionary, EqualsAddingEveryOccurrenceInDataOrder) {
    // The fixed seed gives the same text on each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::string text;
    for (int s = 0; s < 60; ++s) {
        // The bound is drawn anew at each check. It is at least 1 and at most 7, so a sequence has
        // one to seven observations and is never empty.
        for (int t = 0; t < 1 + static_cast<int>(random() % 7); ++t) {
            text.append("L").append(std::to_string(random() % 40));
            // An observation gets at most three predicates, possibly none, and the same one may
            // come up twice.
            for (int k = 0; k < static_cast<int>(random() % 4); ++k) text.append(" p").append(std::to_string(random() % 30));
            text.append("\n");
        }
        text.append("\n");
    }
    Options options;
    DataSet data = readData(text, options);
    ContextDictionary built, reference;
    buildDictionary(data, built);
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            for (const std::int32_t predicate : observation.predicates) {
                addPredicate(reference, predicate, observation.label, 1);
            }
        }
    }
    // Writes entries and labels in the order they are visited, so comparing two descriptions
    // compares order as well as content. An entry reads like "3:0,5 1x2 4x3": predicate 3, id 0,
    // count 5, label 1 twice and label 4 three times.
    auto describe = [](const ContextDictionary& dictionary) {
        std::string out;
        dictionary.forEach([&](std::int32_t predicate, const ContextEntry& entry) {
            out.append(std::to_string(predicate)).append(":").append(std::to_string(entry.id)).append(",");
            out.append(std::to_string(entry.count));
            dictionary.forEachLabel(entry, [&](std::int32_t label, const LabelStat& stat) {
                out.append(" ").append(std::to_string(label)).append("x").append(std::to_string(stat.count));
            });
            out.append("\n");
        });
        return out;
    };
    // Guards against the comparison passing on nearly empty dictionaries; at most 30 different
    // predicates can occur.
    ASSERT_GT(reference.size(), 20u);
    EXPECT_EQ(describe(built), describe(reference));
}

TEST(AddPredicate, AddsOccurrencesToTheEntryAndItsLabel) {
    // Entry ids count insertions, whatever the predicate ids.
    PredicateDictionary predicates;
    // Interning this first, and q before p, keeps predicate ids apart from entry ids: p is added
    // first below and so must get entry id 0.
    const std::int32_t unused = predicates.intern("unused");
    const std::int32_t q = predicates.intern("q");
    const std::int32_t p = predicates.intern("p");
    ASSERT_EQ(unused, 0);
    ContextDictionary dictionary;
    // The last two arguments are label and number of occurrences. For p the total is 2 + 4 + 1 =
    // 7, of which label 3 has 2 + 1 = 3 and label 1 has 4.
    addPredicate(dictionary, p, 3, 2);
    addPredicate(dictionary, q, 0, 1);
    addPredicate(dictionary, p, 1, 4);
    addPredicate(dictionary, p, 3, 1);
    expectDictionary(dictionary, predicates, {{"p", {0, 7, {{1, {4, -1}}, {3, {3, -1}}}}},
                                  {"q", {1, 1, {{0, {1, -1}}}}}});
}

}  // namespace
}  // namespace mirel::trainer
