// A hand-built model read from its file labels random test sequences exactly
// as an enumeration of every label path says it should.
#include "applier/model_application.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "applier/model_reader.h"
#include "core/data_reader.h"
#include "core/model_labels.h"
#include "tests/support/test_support.h"
#include "tests/support/test_support.h"

namespace mirel::applier {
namespace {

using mirel::testing::captureStdout;
using mirel::testing::ScratchDir;

const std::vector<std::string> kModelLabels = {"A", "B", "C"};
const std::vector<std::string> kTestLabels = {"A", "B", "C", "D"};  // D is new to the model
const std::vector<std::string> kPredicates = {"w=a", "w=b_c", "p=1", "p=2", "Bx", "unknown"};

struct HandModel {
    double edge[3][3];                             // [label][previous label]
    std::map<std::pair<int, std::string>, double> state;  // (label, predicate) -> weight
    std::string file;
};

HandModel makeModel(std::mt19937& random) {
    std::uniform_int_distribution<int> milli(-2000, 2000);
    HandModel model;
    model.file = "#num_of_label:3\n";
    for (std::size_t i = 0; i < kModelLabels.size(); ++i) {
        model.file += "**" + kModelLabels[i] + " " + std::to_string(i) + "\n";
    }
    int id = 0;
    char line[128];
    for (int y = 0; y < 3; ++y) {
        for (int z = 0; z < 3; ++z) {
            model.edge[y][z] = milli(random) / 1000.0;
            std::snprintf(line, sizeof line, "e_%d_%d %d %f\n", y, z, id++, model.edge[y][z]);
            model.file += line;
        }
    }
    // Every (label, predicate) pair but one gets a feature; "unknown" none.
    for (std::size_t p = 0; p + 1 < kPredicates.size(); ++p) {
        for (int y = 0; y < 3; ++y) {
            if (kPredicates[p] == "p=2" && y == 1) continue;
            double weight = milli(random) / 1000.0;
            model.state[{y, kPredicates[p]}] = weight;
            std::snprintf(line, sizeof line, "s_%d_-1_%s %d %f\n", y, kPredicates[p].c_str(), id++, weight);
            model.file += line;
        }
    }
    // A bigram state feature makes the tagger apply the model's bigram state
    // features as the trainer's -j 1 does: to a "B" predicate belong only its
    // keys with a previous label, each adding its weight to its label.
    std::snprintf(line, sizeof line, "s_1_0_Bx %d 5.000000\n", id++);
    model.file += line;
    return model;
}

using TestSequence = std::vector<std::vector<std::string>>;  // predicates per position

std::vector<TestSequence> makeSequences(std::mt19937& random, std::string& file) {
    std::uniform_int_distribution<int> length(1, 6), predicateCount(1, 3);
    std::uniform_int_distribution<std::size_t> pick(0, kPredicates.size() - 1), label(0, kTestLabels.size() - 1);
    std::vector<TestSequence> sequences(40);
    file = "# generated test set\n";
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        sequences[s].resize(static_cast<std::size_t>(length(random)));
        for (auto& predicates : sequences[s]) {
            file += kTestLabels[label(random)];
            for (int k = predicateCount(random); k > 0; --k) {
                predicates.push_back(kPredicates[pick(random)]);
                file += " " + predicates.back();
            }
            file += "\n";
        }
        // The last sequence has no closing empty line.
        if (s + 1 < sequences.size()) file += "\n";
    }
    return sequences;
}

// Best path by enumeration of all L^T paths over the model's labels (the
// test file's label D takes no part); false when the best score is not
// ahead of the runner-up by a clear margin.
bool bestPath(const HandModel& model, const TestSequence& sequence, bool edges, double a,
              std::vector<int>& best) {
    const int labels = static_cast<int>(kModelLabels.size());
    const std::size_t length = sequence.size();
    std::vector<int> path(length, 0);
    double bestScore = -1e300, secondScore = -1e300;
    while (true) {
        double score = 0.0;
        for (std::size_t t = 0; t < length; ++t) {
            for (const std::string& predicate : sequence[t]) {
                if (predicate == "Bx") {
                    if (path[t] == 1) score += 5.0;
                    continue;
                }
                auto found = model.state.find({path[t], predicate});
                if (found != model.state.end()) score += found->second;
            }
            if (edges && t > 0) score += a * model.edge[path[t]][path[t - 1]];
        }
        if (score > bestScore) {
            secondScore = bestScore;
            bestScore = score;
            best = path;
        } else if (score > secondScore) {
            secondScore = score;
        }
        std::size_t t = 0;
        while (t < length && ++path[t] == labels) path[t++] = 0;
        if (t == length) break;
    }
    return bestScore - secondScore > 1e-6;
}

TEST(ModelApplication, LabelsEverySequenceWithItsBestPath) {
    struct Case {
        const char* name;
        bool bigramEdge;
        double edgeFeatureWeight;
        int scaling;
    };
    const std::vector<Case> cases = {
        {"defaults", true, 1.0, 1},
        {"without edge features", false, 1.0, 1},
        {"half edge weight without scaling", true, 0.5, 0},
    };
    std::mt19937 random(20050926);
    HandModel hand = makeModel(random);
    std::string testText;
    std::vector<TestSequence> expected = makeSequences(random, testText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Options options;
        options.modelFile = dir.write("model.txt", hand.file);
        options.testFile = dir.write("test.txt", testText);
        options.bigramEdge = c.bigramEdge;
        options.edgeFeatureWeight = c.edgeFeatureWeight;
        options.scaling = c.scaling;
        CrfModel model;
        DataSet testData;
        captureStdout([&] {
            readModel(model, options);
            const std::int32_t modelLabels = options.labelDictionary.count();
            readDataFile(options.testFile, testData, options);
            keepModelLabels(options, modelLabels, testData, options.testFile);
            apply(model, options, testData);
        });
        ASSERT_EQ(options.labelCount, 3);
        ASSERT_EQ(options.labelDictionary.count(), 4);
        ASSERT_EQ(testData.size(), expected.size());
        int checked = 0;
        for (std::size_t s = 0; s < expected.size(); ++s) {
            std::vector<int> best;
            if (!bestPath(hand, expected[s], c.bigramEdge, c.edgeFeatureWeight, best)) continue;
            ++checked;
            ASSERT_EQ(testData[s].size(), best.size());
            for (std::size_t t = 0; t < best.size(); ++t) {
                EXPECT_EQ(testData[s][t].predictedLabel, best[t]) << "sequence " << s << " position " << t;
                EXPECT_TRUE(testData[s][t].predicates.empty());
            }
        }
        EXPECT_GE(checked, 30);  // most sequences have a unique best path
    }
}

}  // namespace
}  // namespace mirel::applier
