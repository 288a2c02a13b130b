/*
 * Compares the printed evaluation table, character by character, with tables worked out by hand.
 * Small helpers build the label dictionary and a single sequence of manual and predicted ids, and
 * evaluatePredictions is run with its standard output captured. The cases cover ordinary counts,
 * the label named other, ratios with a zero denominator and ids outside the label range.
 */
#include "core/evaluation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

const char kHeader[] = "\tcorrect\tmodel\tmanual\tprec.\trec.\tF1-Measure\n";

Options optionsWithLabels(const std::vector<std::string>& labels) {
    Options options;
    for (const std::string& label : labels) options.labelDictionary.add(label);
    // L is set to match the dictionary; the ids used in the data are positions in the given list,
    // the first label being 0.
    options.labelCount = static_cast<std::int32_t>(labels.size());
    return options;
}

// One sequence of (manual, predicted) label ids.
DataSet dataSet(const std::vector<std::pair<std::int32_t, std::int32_t>>& labels) {
    Sequence sequence;
    for (auto [manual, predicted] : labels) {
        Observation observation;
        observation.label = manual;
        observation.predictedLabel = predicted;
        sequence.push_back(observation);
    }
    // The result has one sequence even when the list of pairs is empty; the case without labels
    // passes an empty DataSet instead.
    return {sequence};
}

std::string evaluate(const DataSet& data, const Options& options) {
    return testing::captureStdout([&] { evaluatePredictions(data, options); });
}

TEST(EvaluationTest, PrintsTheTableOfCountsAndRatios) {
    // Manual O, O, B; predicted O, B, B.
    const DataSet example = dataSet({{0, 0}, {0, 1}, {1, 1}});
    struct Case {
        const char* name;
        std::vector<std::string> labels;
        DataSet data;
        std::string expected;
    };
    // In the first table O has 1 correct, 1 in the model column and 2 manual: precision 1/1,
    // recall 1/2, F1 2*100*50/150 = 66.67. A ratio whose denominator is 0 prints as 0.00. In the
    // last case O and B are manual once and twice, and the pair (5, 0) still adds to O's model
    // column; overall that is 1 correct of 2 and of 3, so 50.00, 33.33 and 40.00.
    const Case cases[] = {
        {"two labels",
         {"O", "B"},
         example,
         std::string(kHeader) +
             "O\t\t1\t1\t2\t100.00\t 50.00\t 66.67\n"
             "B\t\t1\t2\t1\t 50.00\t100.00\t 66.67\n"
             "overall\t\t2\t3\t3\t 66.67\t 66.67\t 66.67\n"},
        {"a label named other stays out of the overall line",
         {"other", "B"},
         example,
         std::string(kHeader) +
             "other\t\t1\t1\t2\t100.00\t 50.00\t 66.67\n"
             "B\t\t1\t2\t1\t 50.00\t100.00\t 66.67\n"
             "overall\t\t1\t2\t1\t 50.00\t100.00\t 66.67\n"},
        {"a label never seen",
         {"O", "B", "I"},
         example,
         std::string(kHeader) +
             "O\t\t1\t1\t2\t100.00\t 50.00\t 66.67\n"
             "B\t\t1\t2\t1\t 50.00\t100.00\t 66.67\n"
             "I\t\t0\t0\t0\t  0.00\t  0.00\t  0.00\n"
             "overall\t\t2\t3\t3\t 66.67\t 66.67\t 66.67\n"},
        {"no labels", {}, DataSet{}, std::string(kHeader) + "overall\t\t0\t0\t0\t  0.00\t  0.00\t  0.00\n"},
        // -1 (never decoded) and an id past L count as wrong and are in no
        // model column; a manual id outside [0, L) is not counted at all.
        {"labels outside the label range",
         {"O", "B"},
         dataSet({{0, -1}, {1, 7}, {5, 0}, {-2, -2}, {1, 1}}),
         std::string(kHeader) +
             "O\t\t0\t1\t1\t  0.00\t  0.00\t  0.00\n"
             "B\t\t1\t1\t2\t100.00\t 50.00\t 66.67\n"
             "overall\t\t1\t2\t3\t 50.00\t 33.33\t 40.00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared const, so the evaluation can not keep counts in the options between the two
        // calls below.
        const Options options = optionsWithLabels(c.labels);
        EXPECT_EQ(evaluate(c.data, options), c.expected);
        // Nothing accumulates from one call to the next.
        EXPECT_EQ(evaluate(c.data, options), c.expected);
    }
}

}  // namespace
}  // namespace mirel
