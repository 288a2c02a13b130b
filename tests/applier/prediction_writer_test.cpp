/*
 * Checks, byte for byte, the file that writePredictions produces from a decoded test set. Each
 * case builds a model from lists of label ids, writes through an OutputFile whose target already
 * has contents, then finishes and places the output before reading it back.
 */
#include "applier/prediction_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel::applier {
namespace {

using mirel::testing::captureStdout;
using mirel::testing::readFile;
using mirel::testing::ScratchDir;

// A decoded test set: predicted label ids per sequence.
struct Decoded {
    Options options;
    DataSet testData;
    CrfModel model;

    explicit Decoded(const std::vector<std::vector<int>>& predictions) {
        // Ids follow the order of adding, as the cases expect: B-NP is 0, I-NP is 1 and O is 2.
        for (const char* label : {"B-NP", "I-NP", "O"}) options.labelDictionary.add(label);
        options.labelCount = 3;
        for (const auto& labels : predictions) {
            Sequence sequence;
            for (int predicted : labels) {
                Observation observation;
                // The gold label is B-NP throughout, so an I-NP or O in the file can only come
                // from predictedLabel.
                observation.label = 0;
                observation.predictedLabel = predicted;
                sequence.push_back(observation);
            }
            testData.push_back(sequence);
        }
        // These point into this very object, so a copied or moved Decoded would still refer to the
        // old one's members.
        model.generator.options = &options;
        model.generator.testData = &testData;
    }
};

TEST(PredictionWriter, WritesOneLabelPerLineAndAnEmptyLinePerSequence) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> predictions;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"two sequences of three and two", {{0, 1, 2}, {2, 0}}, "B-NP\nI-NP\nO\n\nO\nB-NP\n\n"},
        {"no sequence gives an empty file", {}, ""},
        {"an observation left without a label gives an empty line", {{-1, 1}}, "\nI-NP\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Decoded decoded(c.predictions);
        // Old contents make the empty case meaningful: the file has to be replaced even when
        // nothing is written.
        decoded.options.predictionFile = dir.write("pred.txt", "old contents\n");
        OutputFile output(decoded.options.predictionFile);
        EXPECT_EQ(captureStdout([&] { writePredictions(decoded.model, output); }), "");
        ASSERT_TRUE(output.finish() && output.place());
        EXPECT_EQ(readFile(decoded.options.predictionFile), c.file);
    }
}

}  // namespace
}  // namespace mirel::applier
