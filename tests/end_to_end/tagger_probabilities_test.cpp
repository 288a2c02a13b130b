// Mirel_tag's probability options run as a program. In the model the edges
// weigh nothing, so positions are independent: x gives A a weight of ln 3
// (P(A) = 3/4) and y gives B ln 2 (P(B) = 2/3); z is unknown, so both
// labels are equally likely there. The figures below follow by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using mirel::testing::maskTimings;
using mirel::testing::readFile;
using mirel::testing::runProgram;
using mirel::testing::ScratchDir;

const std::string kModel =
    "#num_of_label:2\n"
    "**A 0\n"
    "**B 1\n"
    "e_0_0 0 0.000000\n"
    "e_0_1 1 0.000000\n"
    "e_1_0 2 0.000000\n"
    "e_1_1 3 0.000000\n"
    "s_0_-1_x 4 1.098612\n"
    "s_1_-1_y 5 0.693147\n";
// x y: A B (1/2), A A (1/4), B B (1/6), B A (1/12). z z: four paths of 1/4.
const std::string kTest = "A x\nB y\n\nA z\nA z\n";

struct Fixture {
    ScratchDir dir;
    Fixture() {
        dir.write("model.txt", kModel);
        dir.write("test.txt", kTest);
    }
    mirel::testing::RunResult run(std::vector<std::string> options) {
        options.insert(options.end(), {"test.txt", "model.txt", "pred.txt"});
        auto result = runProgram(MIREL_TAG_BINARY, options, dir.path().string());
        result.output = maskTimings(result.output);
        return result;
    }
};

TEST(TaggerProbabilities, PredictionFilesOfEachOption) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string allowed;  // written to allowed.txt when not empty
        std::string predictions;
    };
    const std::vector<Case> cases = {
        {"marginal of each predicted label and the path's probability", {"--marginals"}, "",
         "A\t0.750000\nB\t0.666667\n# P=0.5\n\nA\t0.500000\nA\t0.500000\n# P=0.25\n\n"},
        {"every label's marginal in label-id order", {"--all-marginals"}, "",
         "A\tA:0.750000\tB:0.250000\nB\tA:0.333333\tB:0.666667\n# P=0.5\n\n"
         "A\tA:0.500000\tB:0.500000\nA\tA:0.500000\tB:0.500000\n# P=0.25\n\n"},
        {"every path best first; equal ones by labels from the end, smaller first", {"--nbest", "9"}, "",
         "# rank 1 P=0.5\nA\nB\n\n# rank 2 P=0.25\nA\nA\n\n# rank 3 P=0.166667\nB\nB\n\n"
         "# rank 4 P=0.0833334\nB\nA\n\n"
         "# rank 1 P=0.25\nA\nA\n\n# rank 2 P=0.25\nB\nA\n\n# rank 3 P=0.25\nA\nB\n\n# rank 4 P=0.25\nB\nB\n\n"},
        {"two best paths with their marginals", {"--nbest=2", "--marginals"}, "",
         "# rank 1 P=0.5\nA\t0.750000\nB\t0.666667\n\n# rank 2 P=0.25\nA\t0.750000\nA\t0.333333\n\n"
         "# rank 1 P=0.25\nA\t0.500000\nA\t0.500000\n\n# rank 2 P=0.25\nB\t0.500000\nA\t0.500000\n\n"},
        {"one allowed label per token is certain", {"--allowed", "allowed.txt", "--marginals"},
         "B x\nA y\n\nB\nA\n",
         "B\t1.000000\nA\t1.000000\n# P=1\n\nB\t1.000000\nA\t1.000000\n# P=1\n\n"},
        {"probabilities renormalised over what is allowed", {"--allowed", "allowed.txt", "--nbest", "3"},
         "# comment\n* x\nA\n\nB|A\n  *\n",
         "# rank 1 P=0.75\nA\nA\n\n# rank 2 P=0.25\nB\nA\n\n"
         "# rank 1 P=0.25\nA\nA\n\n# rank 2 P=0.25\nB\nA\n\n# rank 3 P=0.25\nA\nB\n\n"},
        {"allowed labels alone change only the labels", {"--allowed=allowed.txt"}, "*\nA\n\n*\nB\n",
         "A\nA\n\nA\nB\n\n"},
    };
    Fixture plain;
    const std::string plainOutput = plain.run({}).output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (!c.allowed.empty()) f.dir.write("allowed.txt", c.allowed);
        auto result = f.run(c.options);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(readFile(f.dir.file("pred.txt")), c.predictions);
        // The console is the plain run's, but for the evaluation of labels
        // that the allowed labels changed.
        if (c.allowed.empty()) {
            EXPECT_EQ(result.output, plainOutput);
        }
    }
}

TEST(TaggerProbabilities, BadInputEndsTheRunBeforeAnyOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string allowed;
        std::string message;  // the end of the console output
    };
    const std::vector<Case> cases = {
        {"no paths", {"--nbest", "0"}, "", "Option --nbest needs a positive whole number below 10^9, not '0'.\n"},
        {"not a number", {"--nbest", "3x"}, "", "Option --nbest needs a positive whole number below 10^9, not '3x'.\n"},
        {"negative", {"--nbest=-2"}, "", "Option --nbest needs a positive whole number below 10^9, not '-2'.\n"},
        {"allowed file missing", {"--allowed", "absent.txt"}, "", "Can not open allowed-labels file absent.txt\n"},
        {"a label the model lacks", {"--allowed", "allowed.txt"}, "A\nA|C\n\n*\n*\n",
         "Allowed-labels file allowed.txt, line 2: 'C' is not a label of the model.\n"},
        {"an empty label", {"--allowed", "allowed.txt"}, "A\n*\n\nA||B\n*\n", "Allowed-labels file allowed.txt, line 4: an empty label in 'A||B'.\n"},
        {"a sequence too short", {"--allowed", "allowed.txt"}, "A\n\n*\n*\n",
         "Allowed-labels file allowed.txt, line 2: sequence 1 ends after 1 of its 2 tokens in the example file.\n"},
        {"a sequence too long", {"--allowed", "allowed.txt"}, "A\nB\nA\n\n*\n*\n",
         "Allowed-labels file allowed.txt, line 3: sequence 1 has more than its 2 tokens in the example file.\n"},
        {"a sequence too many", {"--allowed", "allowed.txt"}, "*\n*\n\n*\n*\n\n*\n",
         "Allowed-labels file allowed.txt, line 7: more sequences than the example file's 2.\n"},
        {"a sequence missing", {"--allowed", "allowed.txt"}, "*\n*\n\n# the end\n",
         "Allowed-labels file allowed.txt, line 4: the file ends after 1 of the example file's 2 sequences.\n"},
        {"a last sequence cut short", {"--allowed", "allowed.txt"}, "*\n*\n\n*",
         "Allowed-labels file allowed.txt, line 4: sequence 2 ends after 1 of its 2 tokens in the example file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (!c.allowed.empty()) f.dir.write("allowed.txt", c.allowed);
        f.dir.write("pred.txt", "earlier predictions\n");
        std::vector<std::string> options = c.options;
        options.insert(options.begin(), {"-x", "dbg.txt"});
        auto result = f.run(options);
        EXPECT_EQ(result.exitStatus, 1);
        ASSERT_GE(result.output.size(), c.message.size());
        EXPECT_EQ(result.output.substr(result.output.size() - c.message.size()), c.message) << result.output;
        EXPECT_EQ(readFile(f.dir.file("pred.txt")), "earlier predictions\n");
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("dbg.txt")));
    }
}

// Without scaling a long sequence of small potentials underflows: the best
// path search finds no path, and the labels are what the plain decoder
// leaves (one at the end, empty lines before), reported as with the plain
// decoder. The probabilities are scaled whatever -c says.
TEST(TaggerProbabilities, UnderflowWithoutScalingKeepsThePlainDecodersLabels) {
    Fixture f;
    f.dir.write("model.txt", kModel + "s_0_-1_q 6 -3.000000\ns_1_-1_q 7 -3.500000\n");
    std::string test;
    for (int j = 0; j < 400; ++j) test += "A q\n";
    f.dir.write("test.txt", test);
    const std::string unlabelled = "399 of 400 positions could not be labelled";
    auto run = [&](const std::vector<std::string>& options) {
        const auto result = f.run(options);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.output.find(unlabelled), std::string::npos) << result.output;
        return readFile(f.dir.file("pred.txt"));
    };
    const std::string plain = run({"-c", "0"});
    ASSERT_EQ(plain, std::string(399, '\n') + "A\n\n");
    // P(A | q) = 1 / (1 + e^-0.5); the path holds unlabelled positions.
    EXPECT_EQ(run({"-c", "0", "--marginals"}), std::string(399, '\n') + "A\t0.622459\n# P=0\n\n");
    // The one block of the predicted labels stands for the n best.
    EXPECT_EQ(run({"-c", "0", "--nbest", "2"}), "# rank 1 P=0\n" + plain);
}

// x makes I-NP likely (weight 2); there are no edge features. Each scheme
// keeps decoding to its own transitions.
TEST(TaggerProbabilities, TaggingSchemesKeepDecodingToTheirTransitions) {
    const std::string model =
        "#num_of_label:5\n**O 0\n**B-NP 1\n**I-NP 2\n**E-NP 3\n**S-NP 4\ns_2_-1_x 0 2.000000\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string predictions;
    };
    const std::vector<Case> cases = {
        {"unconstrained: I-NP throughout", {}, "I-NP\nI-NP\nI-NP\nI-NP\n\n"},
        {"BIO: no I-NP first, the best valid path is B I I I", {"--scheme", "BIO"},
         "B-NP\nI-NP\nI-NP\nI-NP\n\n"},
        {"IOBES: a chunk opens with B and closes with E", {"--scheme", "IOBES"}, "B-NP\nI-NP\nI-NP\nE-NP\n\n"},
        {"IOB1: I-NP may open a chunk", {"--scheme", "IOB1"}, "I-NP\nI-NP\nI-NP\nI-NP\n\n"},
        {"IOBES with an allowed file", {"--scheme", "IOBES", "--allowed", "allowed.txt"},
         "O\nB-NP\nI-NP\nE-NP\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.dir.write("model.txt", model);
        f.dir.write("test.txt", "O x\nO x\nO x\nO x\n");
        f.dir.write("allowed.txt", "O\n*\n*\n*\n");
        auto result = f.run(c.options);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(readFile(f.dir.file("pred.txt")), c.predictions);
    }

    // No valid path: IOBES allows no I-NP first.
    Fixture f;
    f.dir.write("model.txt", model);
    f.dir.write("allowed.txt", "I-NP\n*\n*\n*\n");
    f.dir.write("test.txt", "O x\nO x\nO x\nO x\n");
    auto result = f.run({"--scheme", "IOBES", "--allowed", "allowed.txt"});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string message =
        "Allowed-labels file allowed.txt, line 1: the constraints allow no label path for the sequence starting "
        "here.\n";
    EXPECT_EQ(result.output.substr(result.output.size() - message.size()), message);
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("pred.txt")));
}

// The first `count` sentences of a column file, and the same as a data file
// whose predicates are the ones kColumnTemplate gives.
const std::string kColumnTemplate = "U00:%x[0,0]\nU01:%x[0,1]\nU02:%x[-1,1]/%x[0,1]\nB\n";

struct SampleFiles {
    std::string columns;
    std::string data;
};

SampleFiles sample(const std::string& path, int count) {
    SampleFiles files;
    std::istringstream in(readFile(path));
    std::string line;
    std::string previousPos = "_B-1";
    while (count > 0 && std::getline(in, line)) {
        files.columns += line + "\n";
        if (line.empty()) {
            files.data += "\n";
            previousPos = "_B-1";
            --count;
            continue;
        }
        std::istringstream fields(line);
        std::string word, pos, label;
        fields >> word >> pos >> label;
        files.data += label + " U00:" + word + " U01:" + pos + " U02:" + previousPos + "/" + pos + "\n";
        previousPos = pos;
    }
    return files;
}

// The allowed labels of a sample's tokens: B-NP or I-NP at every third.
std::string allowedLabels(const std::string& columns, bool columnFile) {
    std::istringstream in(columns);
    std::string line, text;
    for (int token = 0; std::getline(in, line);) {
        if (line.empty()) {
            text += "\n";
            continue;
        }
        const std::string allowed = token++ % 3 == 0 ? "B-NP|I-NP" : "*";
        text += columnFile ? line.substr(0, line.rfind(' ') + 1) + allowed + "\n" : allowed + " x\n";
    }
    return text;
}

// A column file tagged with the model of its template gives the
// probabilities of the same sentences as a data file of the same
// predicates: every line is the token's line, a space and the data file's
// line; the # lines and the empty lines are the same.
TEST(TaggerProbabilities, ColumnFilesGetTheProbabilitiesOfTheirDataFiles) {
    ScratchDir dir;
    const std::string examples = std::string(MIREL_SOURCE_DIR) + "/examples/";
    const SampleFiles train = sample(examples + "train_columns.txt", 300);
    const SampleFiles test = sample(examples + "test_columns.txt", 40);
    dir.write("template.txt", kColumnTemplate);
    dir.write("train_columns.txt", train.columns);
    dir.write("train.txt", train.data);
    dir.write("test_columns.txt", test.columns);
    dir.write("test.txt", test.data);
    dir.write("allowed_columns.txt", allowedLabels(test.columns, true));
    dir.write("allowed.txt", allowedLabels(test.columns, false));
    const std::string cwd = dir.path().string();
    ASSERT_EQ(runProgram(MIREL_FIT_BINARY, {"-i", "8", "--template", "template.txt", "train_columns.txt", "mc.txt"}, cwd)
                  .exitStatus, 0);
    ASSERT_EQ(runProgram(MIREL_FIT_BINARY, {"-i", "8", "train.txt", "md.txt"}, cwd).exitStatus, 0);
    const std::vector<std::vector<std::string>> variants = {
        {"--nbest", "3", "--all-marginals"},
        {"--marginals", "--scheme", "BIO", "--allowed", "ALLOWED"},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant[0]);
        auto tag = [&](const std::string& suffix, const std::string& model) {
            std::vector<std::string> arguments;
            for (const std::string& option : variant) arguments.push_back(option == "ALLOWED" ? "allowed" + suffix + ".txt" : option);
            arguments.insert(arguments.end(), {"test" + suffix + ".txt", model, "pred" + suffix + ".txt"});
            const auto result = runProgram(MIREL_TAG_BINARY, arguments, cwd);
            EXPECT_EQ(result.exitStatus, 0) << result.output;
            return readFile(dir.file("pred" + suffix + ".txt"));
        };
        // A sentence starts at "# rank 1" with --nbest, else after an empty line.
        const bool blocks = variant[0] == "--nbest";
        std::istringstream columnLines(test.columns);
        std::istringstream dataPredictions(tag("", "md.txt"));
        std::string expected, line, tokenLine;
        std::vector<std::string> sentence;
        std::size_t position = 0;
        bool starts = true;
        while (std::getline(dataPredictions, line)) {
            if (line.empty() || line[0] == '#') {
                if (line.rfind("# rank 1 ", 0) == 0 || (line.empty() && !blocks)) starts = true;
                position = 0;
                expected += line + "\n";
                continue;
            }
            if (starts) {
                sentence.clear();
                while (std::getline(columnLines, tokenLine) && !tokenLine.empty()) sentence.push_back(tokenLine);
                starts = false;
            }
            ASSERT_LT(position, sentence.size());
            expected += sentence[position++] + " " + line + "\n";
        }
        EXPECT_EQ(tag("_columns", "mc.txt"), expected);
    }
}

}  // namespace
}  // namespace mirel
