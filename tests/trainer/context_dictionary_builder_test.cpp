#include "trainer/context_dictionary_builder.h"

#include <gtest/gtest.h>

#include <map>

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

TEST(AddPredicate, AddsOccurrencesToTheEntryAndItsLabel) {
    // Entry ids count insertions, whatever the predicate ids.
    PredicateDictionary predicates;
    const std::int32_t unused = predicates.intern("unused");
    const std::int32_t q = predicates.intern("q");
    const std::int32_t p = predicates.intern("p");
    ASSERT_EQ(unused, 0);
    ContextDictionary dictionary;
    addPredicate(dictionary, p, 3, 2);
    addPredicate(dictionary, q, 0, 1);
    addPredicate(dictionary, p, 1, 4);
    addPredicate(dictionary, p, 3, 1);
    expectDictionary(dictionary, predicates, {{"p", {0, 7, {{1, {4, -1}}, {3, {3, -1}}}}},
                                  {"q", {1, 1, {{0, {1, -1}}}}}});
}

}  // namespace
}  // namespace mirel::trainer
