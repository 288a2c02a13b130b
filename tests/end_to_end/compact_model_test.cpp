// Compact model files (--compact): what Mirel_fit leaves out of them, and
// that Mirel_tag labels with one exactly as with the full model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::maskTimings;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;

// The full model file with every feature line whose weight reads as 0
// dropped and the others numbered again from 0 (the first one kept when all
// read as 0): what --compact must write.
std::string compacted(const std::string& full) {
    std::istringstream lines(full);
    std::string line, out, first;
    int next = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key, id, weight, extra;
        if (!(fields >> key >> id >> weight) || (fields >> extra)) {
            out += line + "\n";  // header and label lines
            continue;
        }
        if (first.empty()) first = line + "\n";
        if (std::strtod(weight.c_str(), nullptr) == 0.0) continue;
        out += key + " " + std::to_string(next++) + " " + weight + "\n";
    }
    return next == 0 ? out + first : out;
}

// The console of a tagging run with timings and the prediction file's name masked.
std::string taggingConsole(const std::string& output, const std::string& predictionFile) {
    std::string text = maskTimings(output);
    const std::size_t at = text.find(predictionFile);
    if (at != std::string::npos) text.replace(at, predictionFile.size(), "PREDICTIONS");
    return text;
}

TEST(CompactModel, TagsTheTestSetExactlyAsTheFullModel) {
    const std::string examples = std::string(MIREL_SOURCE_DIR) + "/examples/";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool sparse;  // most weights are 0: the compact file is far smaller
    };
    const Case cases[] = {
        {"sparse training", {"--l1", "0.5", "-i", "40"}, true},
        {"Gaussian prior only", {"-i", "15"}, false},
        {"every weight 0", {"--l1", "1e9"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir directory;
        const std::string dir = directory.path().string();
        std::vector<std::string> full = c.options, compact = c.options;
        full.insert(full.end(), {"-d", "full_dict.txt", examples + "train.txt", "full.txt"});
        compact.insert(compact.end(), {"--compact", "-d", "compact_dict.txt", examples + "train.txt", "compact.txt"});
        ASSERT_EQ(runProgram(MIREL_FIT_BINARY, full, dir).exitStatus, 0);
        ASSERT_EQ(runProgram(MIREL_FIT_BINARY, compact, dir).exitStatus, 0);
        const std::string fullModel = readFile(directory.file("full.txt"));
        const std::string compactModel = readFile(directory.file("compact.txt"));
        EXPECT_EQ(compactModel, compacted(fullModel));
        if (c.sparse) {
            EXPECT_LT(compactModel.size(), fullModel.size() / 2);
        }

        const auto fullTag = runProgram(MIREL_TAG_BINARY, {examples + "test.txt", "full.txt", "full_pred.txt"}, dir);
        const auto compactTag =
            runProgram(MIREL_TAG_BINARY, {examples + "test.txt", "compact.txt", "compact_pred.txt"}, dir);
        ASSERT_EQ(fullTag.exitStatus, 0);
        ASSERT_EQ(compactTag.exitStatus, 0);
        EXPECT_EQ(readFile(directory.file("compact_pred.txt")), readFile(directory.file("full_pred.txt")));
        EXPECT_EQ(taggingConsole(compactTag.output, "compact_pred.txt"),
                  taggingConsole(fullTag.output, "full_pred.txt"));
    }
}

// Label C has no feature line at all and three of the four edge features
// between A and B are absent: the model tags as the full one that lists
// them at weight 0. By hand: "x y" scores A B 1.5 + 2 + 1 and "y x" B A
// 1 + 1.5, each above every other path; "z" has nothing but ties.
TEST(CompactModel, ALabelWithoutFeaturesAndMissingEdgeFeaturesStillTag) {
    const std::string header = "#num_of_label:3\n**A 0\n**B 1\n**C 2\n";
    const std::string compact = header + "e_1_0 0 2.000000\ns_0_-1_x 1 1.500000\ns_1_-1_y 2 1.000000\n";
    std::string full = header;
    const char* edges[] = {"e_0_0", "e_0_1", "e_0_2", "e_1_0", "e_1_1", "e_1_2", "e_2_0", "e_2_1", "e_2_2"};
    for (int i = 0; i < 9; ++i) {
        full += std::string(edges[i]) + " " + std::to_string(i) + (i == 3 ? " 2.000000\n" : " 0.000000\n");
    }
    full += "s_0_-1_x 9 1.500000\ns_1_-1_x 10 0.000000\ns_2_-1_x 11 0.000000\n"
            "s_0_-1_y 12 0.000000\ns_1_-1_y 13 1.000000\ns_2_-1_y 14 -0.000000\n";
    ScratchDir directory;
    const std::string dir = directory.path().string();
    directory.write("compact.txt", compact);
    directory.write("full.txt", full);
    directory.write("test.txt", "A x\nB y\n\nB y\nA x\n\nC z\n\n");
    ASSERT_EQ(runProgram(MIREL_TAG_BINARY, {"test.txt", "compact.txt", "compact_pred.txt"}, dir).exitStatus, 0);
    ASSERT_EQ(runProgram(MIREL_TAG_BINARY, {"test.txt", "full.txt", "full_pred.txt"}, dir).exitStatus, 0);
    const std::string predictions = readFile(directory.file("compact_pred.txt"));
    EXPECT_EQ(predictions, readFile(directory.file("full_pred.txt")));
    EXPECT_EQ(predictions.substr(0, 10), "A\nB\n\nB\nA\n\n");
}

}  // namespace
}  // namespace mirel
