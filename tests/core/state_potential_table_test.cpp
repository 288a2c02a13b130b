#include "core/state_potential_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/potentials.h"
#include "tests/support/predicate_texts.h"
#include "tests/support/state_table_access.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

// The table must give the bits of computeStatePotentials, which sums the
// feature records in cache order, whatever the shape of the groups: full,
// quarter-full and sparse unigram groups, bigram-state groups (several
// features per label), repeated and unknown predicates, weights of 0 and
// -0 and feature values above 1, records in two slots; one observation at
// a time and a whole sequence into padded rows alike.
TEST(StatePotentialTable, GivesTheBitsOfTheFeatureRecordsForEveryShapeOfGroup) {
    struct Case {
        std::int32_t labels;
        bool bigramState;
        bool sharedSlots;  // groups of slots that other groups hold already
    };
    const Case cases[] = {{1, false, false}, {2, false, false}, {5, false, false}, {5, true, false},
                          {22, false, false}, {22, true, false}, {5, true, true}, {22, false, true}};
    std::mt19937 random(2024);
    for (const Case& c : cases) {
        SCOPED_TRACE("labels " + std::to_string(c.labels) + (c.bigramState ? ", bigram state" : "") +
                     (c.sharedSlots ? ", shared slots" : ""));
        Options options;
        options.labelCount = c.labels;
        options.bigramState = c.bigramState;
        FeatureGenerator generator;
        generator.options = &options;
        DataSet data(1);

        // Predicate p's labels: none, one, just under and at a quarter, all,
        // or a random subset; "B" predicates get bigram keys with -j 1.
        constexpr int kPredicates = 40;
        std::vector<std::string> texts;
        for (int p = 0; p < kPredicates; ++p) {
            const bool bigram = c.bigramState && p % 4 == 3;
            const std::string text = (bigram ? "Bp" : "p") + std::to_string(p);
            texts.push_back(text);
            const int quarter = (c.labels + 3) / 4;
            const int counts[] = {0, 1, quarter - 1, quarter, c.labels, -1};
            const int count = counts[p % 6];
            std::bernoulli_distribution coin(0.5);
            for (std::int32_t y = 0; y < c.labels; ++y) {
                const bool take = count < 0 ? coin(random) : (y * 7 + p) % c.labels < count;
                if (!take) continue;
                for (std::int32_t z = bigram ? 0 : -1; z < (bigram ? c.labels : 0); ++z) {
                    if (bigram && coin(random)) continue;
                    Feature feature;
                    feature.setState(y, z, text);
                    feature.value = p % 5 == 0 ? 2.0f : 1.0f;
                    generator.addFeature(feature);
                }
            }
        }
        std::uniform_real_distribution<double> weight(-3.0, 3.0);
        std::uniform_int_distribution<int> pick(0, kPredicates + 4), length(0, 12);
        generator.weights.resize(generator.features.size());
        for (std::size_t i = 0; i < generator.weights.size(); ++i) {
            generator.weights[i] = i % 9 == 4 ? 0.0 : i % 9 == 7 ? -0.0 : weight(random);
        }
        for (int t = 0; t < 60; ++t) {
            std::vector<std::string> predicates;
            for (int n = length(random); n > 0; --n) {
                const int p = pick(random);
                predicates.push_back(p < kPredicates ? texts[static_cast<std::size_t>(p)] : "unknown");
            }
            Observation observation;
            observation.predicates = testing::internTexts(options.predicateDictionary, predicates);
            data[0].push_back(std::move(observation));
        }
        testing::captureStdout([&] { generator.cacheStateFeatures(data); });
        if (c.sharedSlots) {
            // Every third observation also takes a group of the slots of
            // its first two groups, in reverse.
            for (std::size_t j = 0; j < data[0].size(); j += 3) {
                Observation& observation = data[0][j];
                std::vector<const Feature*> features;
                for (std::size_t k = 0; k < observation.stateFeatures.size() && k < 2; ++k) {
                    for (const Feature* feature : generator.stateFeatureGroup(observation.stateFeatures[k])) {
                        features.push_back(feature);
                    }
                }
                std::reverse(features.begin(), features.end());
                observation.stateFeatures.push_back(testing::StateTableAccess::groupOfNewSlots(generator, features));
            }
        }

        StatePotentialTable table;
        table.build(generator, generator.weights.data());
        const std::size_t width = static_cast<std::size_t>(c.labels);
        const std::size_t stride = width + 3;
        const Sequence& sequence = data[0];
        std::vector<double> rows(sequence.size() * stride, -1.0);
        table.sequencePotentials(sequence, rows.data(), stride);
        DoubleVector expected(c.labels), actual(c.labels);
        for (std::size_t j = 0; j < sequence.size(); ++j) {
            computeStatePotentials(generator, sequence[j], expected, generator.weights.data());
            table.statePotentials(sequence[j], actual);
            ASSERT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(double) * width), 0) << "position " << j;
            ASSERT_EQ(std::memcmp(expected.data(), rows.data() + j * stride, sizeof(double) * width), 0)
                << "row " << j;
            // A row's padding is left alone.
            for (std::size_t y = width; y < stride; ++y) ASSERT_EQ(rows[j * stride + y], -1.0);
        }
    }
}

}  // namespace
}  // namespace mirel
