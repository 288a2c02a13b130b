// Runs the real Mirel_fit through its training loop: the stop conditions,
// what each cycle prints, convergence, and a model that Mirel_tag reads back
// into the same labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::ScratchDir;
using testing::readFile;
using testing::runProgram;

// A small chunking-like data set in which the labels follow the predicates.
const char* kTrainData =
    "B w=the p=DT\nI w=dog p=NN\nO w=barks p=VB\n\n"
    "B w=a p=DT\nI w=cat p=NN\nO w=sleeps p=VB\n\n"
    "B w=the p=DT\nI w=cat p=NN\nO w=barks p=VB\n\n"
    "O w=now p=RB\nB w=a p=DT\nI w=dog p=NN\nO w=sleeps p=VB\n\n";

int countOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The values printed after `label` on every line that has one.
std::vector<double> valuesAfter(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        values.push_back(std::strtod(text.c_str() + at + label.size(), nullptr));
    }
    return values;
}

struct Training {
    testing::RunResult run;
    std::string model;
};

Training train(const ScratchDir& dir, std::vector<std::string> options) {
    dir.write("train.txt", kTrainData);
    options.push_back("train.txt");
    options.push_back("model.txt");
    Training result;
    result.run = runProgram(MIREL_FIT_BINARY, options, dir.path().string());
    if (std::filesystem::exists(dir.file("model.txt"))) result.model = readFile(dir.file("model.txt"));
    return result;
}

TEST(TrainingTest, StopConditionsEndTheLoopWhereTheyShould) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int evaluations;       // "Iteration: " reports
        int lbfgsCalls;        // "LBFGS function" lines
        int completedCycles;   // "Iteration elapsed" lines
        std::string marker;    // text that only this stop prints
        int exitStatus = 0;    // 1: the run ends there and writes no model
    };
    const std::vector<Case> cases = {
        {"threshold on the first cycle", {"-p", "1e9"}, 1, 0, 0,
         "\ntraining stops because the difference of log-likelihood between \nnew: "},
        {"one cycle", {"-i", "1"}, 1, 1, 1, ""},
        {"zero cycles still runs one", {"-i", "0"}, 1, 1, 1, ""},
        {"cycle limit", {"-i", "4", "-p", "0"}, 4, 4, 4, ""},
        {"minimiser rejects its input", {"-m", "0"}, 1, 1, 0,
         "N ms   \n IFLAG= -3\n IMPROPER INPUT PARAMETERS (N OR M ARE NOT POSITIVE)\n\tLBFGS function: N ms\n"
         "LBFGS routine encounters an error\n\nL-BFGS refused its input: it needs at least one feature and -m of "
         "at least 1 (-m 0, 18 features); no model is written.\n",
         1},
        {"negative memory", {"-m", "-4"}, 1, 1, 0, "LBFGS routine encounters an error\n\nL-BFGS refused its input",
         1},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Training result = train(dir, c.options);
        const std::string out = testing::maskTimings(result.run.output);
        EXPECT_EQ(result.run.exitStatus, c.exitStatus) << c.name << "\n" << out;
        EXPECT_EQ(countOf(out, "\nIteration: "), c.evaluations) << c.name;
        EXPECT_EQ(countOf(out, "Iteration elapsed: "), c.completedCycles) << c.name;
        EXPECT_EQ(countOf(out, "\tLBFGS function: "), c.lbfgsCalls) << c.name;
        if (!c.marker.empty()) {
            EXPECT_NE(out.find(c.marker), std::string::npos) << c.name << "\n" << out;
        }
        if (c.exitStatus != 0) {
            EXPECT_TRUE(out.ends_with("no model is written.\n")) << c.name << "\n" << out;
            EXPECT_EQ(result.model, "") << c.name;
            continue;
        }
        EXPECT_NE(out.find("\nThe training process elapsed: "), std::string::npos) << c.name;
        EXPECT_NE(out.find("\nStep 4. Writing trained model to file 'model.txt'...\n"), std::string::npos)
            << c.name;
    }
}

TEST(TrainingTest, AThresholdStopKeepsTheInitialWeights) {
    ScratchDir dir;
    Training result = train(dir, {"-p", "1e9", "-l", "0.25"});
    ASSERT_EQ(result.run.exitStatus, 0);
    std::istringstream lines(result.model);
    std::string line;
    int features = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("e_", 0) == 0 || line.rfind("s_", 0) == 0) {
            ++features;
            EXPECT_EQ(line.substr(line.rfind(' ')), " 0.250000") << line;
        }
    }
    EXPECT_GT(features, 9);
}

TEST(TrainingTest, CycleLinesHaveTheirFormat) {
    ScratchDir dir;
    Training result = train(dir, {"-i", "2", "-x", "1"});
    const std::string masked = testing::maskTimings(result.run.output);
    // The first cycle compares with 0, so its change is |log-likelihood|.
    const std::regex firstCycle(
        "\n\t6\\) Building model...\nIteration: 1\nLog-likelihood=(-?[0-9.e+-]+)   L2 \\|\\|grad\\|\\|=[0-9.e+-]+   "
        "L2 \\|\\|\xA6\xCB\\|\\|=0\n\\(new_logliklihood - old\\)/old = ([0-9.e+-]+)\ncompute_logli_gradient: N ms   "
        "\tLBFGS function: N ms\nIteration elapsed: N seconds\n\nIteration: 2\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(masked, match, firstCycle)) << masked;
    EXPECT_EQ(match[1].str().substr(1), match[2].str());
    EXPECT_NE(masked.find("\nThe training process elapsed: N seconds\n\n\nStep 4."), std::string::npos);
}

TEST(TrainingTest, TrainingConvergesAndTheObjectiveNeverGetsWorse) {
    ScratchDir dir;
    Training result = train(dir, {"-p", "0", "-i", "500", "-u", "3", "-e", "1e-5"});
    const std::string& out = result.run.output;
    ASSERT_EQ(result.run.exitStatus, 0) << out;
    EXPECT_NE(out.find("\n THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.\n IFLAG = 0\n"), std::string::npos)
        << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    std::vector<double> gradients = valuesAfter(out, "L2 ||grad||=");
    ASSERT_GE(gradients.size(), 3u);
    EXPECT_LT(gradients.back(), gradients.front() * 1e-3);

    // Every accepted iteration line: "  I NFN   FUNC ..." with FUNC the negated
    // penalised log-likelihood, which must never increase.
    const std::regex iterationLine("\n *([0-9]+) +([0-9]+) +(-?[0-9]\\.[0-9]{3}E[+-][0-9]{2})");
    std::vector<double> values;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), iterationLine); it != std::sregex_iterator(); ++it) {
        values.push_back(std::stod((*it)[3].str()));
    }
    ASSERT_GE(values.size(), 3u);
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i], values[i - 1]) << "iteration line " << i;
}

TEST(TrainingTest, ANonFiniteLogLikelihoodStopsWithoutWritingTheModel) {
    ScratchDir dir;
    dir.write("model.txt", "precious model\n");
    Training result = train(dir, {"-c", "0", "-l", "800"});
    EXPECT_EQ(result.run.exitStatus, 1);
    EXPECT_NE(result.run.output.find("not a finite number"), std::string::npos) << result.run.output;
    EXPECT_EQ(result.run.output.find("Step 4."), std::string::npos);
    EXPECT_EQ(result.model, "precious model\n");
}

// The last evaluation table a run printed.
std::string lastTable(const std::string& text) {
    std::size_t start = text.rfind("\tcorrect\tmodel\tmanual");
    if (start == std::string::npos) return "";
    std::size_t end = text.find("\n", text.find("overall", start));
    return text.substr(start, end - start);
}

// On the bundled CoNLL-2000 sample: a useful tagger, and Mirel_tag reading
// the model back labels the held-out file as the trainer's last cycle did.
TEST(TrainingTest, TrainedModelTagsTheHeldOutFileLikeTheTrainersLastCycle) {
    ScratchDir dir;
    const std::string examples = std::string(MIREL_SOURCE_DIR) + "/examples/";
    auto fit = runProgram(MIREL_FIT_BINARY,
                          {"-x", "4", "-i", "25", "-t", examples + "test.txt", examples + "train.txt", "model.txt"},
                          dir.path().string());
    ASSERT_EQ(fit.exitStatus, 0) << fit.output.substr(0, 2000);
    auto tag = runProgram(MIREL_TAG_BINARY, {examples + "test.txt", "model.txt", "pred.txt"}, dir.path().string());
    ASSERT_EQ(tag.exitStatus, 0) << tag.output;

    EXPECT_EQ(lastTable(tag.output), lastTable(fit.output));

    std::smatch overall;
    const std::string table = lastTable(tag.output);
    ASSERT_TRUE(std::regex_search(table, overall, std::regex("overall\t\t([0-9]+)\t([0-9]+)\t([0-9]+)")));
    const double accuracy = std::stod(overall[1].str()) / std::stod(overall[3].str());
    EXPECT_GT(accuracy, 0.92) << table;
}

// Data in which every predicate starts with "B", so that -j 1 gives bigram
// state features for all of them: the label of w=a..d is A or B, that of
// the other words follows the previous label.
std::string bigramData(int sequences, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string data;
    for (int s = 0; s < sequences; ++s) {
        std::string previous = "O";
        const int length = 3 + static_cast<int>(random() % 6);
        for (int i = 0; i < length; ++i) {
            const char word = static_cast<char>('a' + random() % 8);
            const std::string label = word < 'c' ? "A" : word < 'e' ? "B" : previous == "A" ? "B" : "O";
            data += label + " Bw=" + word + " Bp=" + previous + word + "\n";
            previous = label;
        }
        data += "\n";
    }
    return data;
}

// Mirel_tag applies every feature a -j 1 model holds, bigram state features
// included: its table is the one of Mirel_fit's last cycle.
TEST(TrainingTest, ABigramStateModelTagsLikeTheTrainersLastCycle) {
    ScratchDir dir;
    dir.write("train.txt", bigramData(40, 3));
    dir.write("test.txt", bigramData(20, 4));
    auto fit = runProgram(MIREL_FIT_BINARY, {"-j", "1", "-i", "30", "-t", "test.txt", "train.txt", "model.txt"},
                          dir.path().string());
    ASSERT_EQ(fit.exitStatus, 0) << fit.output.substr(0, 2000);
    ASSERT_NE(readFile(dir.file("model.txt")).find("s_0_1_B"), std::string::npos) << "no bigram state feature";
    auto tag = runProgram(MIREL_TAG_BINARY, {"test.txt", "model.txt", "pred.txt"}, dir.path().string());
    ASSERT_EQ(tag.exitStatus, 0) << tag.output;
    EXPECT_EQ(lastTable(tag.output), lastTable(fit.output));
}

// Labels that occur only in the -t file take no part in training: the model
// is byte for byte that of the run without -t, and the evaluation table
// lists them last, never predicted.
TEST(TrainingTest, LabelsOnlyInTheTestFileLeaveTheModelAsWithoutIt) {
    const std::string examples = std::string(MIREL_SOURCE_DIR) + "/examples/";
    std::string test = readFile(examples + "test.txt");
    // Two test tokens get labels the training file lacks.
    for (const char* label : {"ZZ-ONE", "ZZ-TWO"}) test.replace(test.find("\nB-NP ") + 1, 4, label);
    ScratchDir dir;
    dir.write("test.txt", test);
    auto without = runProgram(MIREL_FIT_BINARY, {"-i", "3", "-d", "d1.txt", examples + "train.txt", "m1.txt"},
                              dir.path().string());
    auto with = runProgram(MIREL_FIT_BINARY,
                           {"-i", "3", "-d", "d2.txt", "-t", "test.txt", examples + "train.txt", "m2.txt"},
                           dir.path().string());
    ASSERT_EQ(without.exitStatus, 0);
    ASSERT_EQ(with.exitStatus, 0) << with.output.substr(0, 2000);
    EXPECT_EQ(readFile(dir.file("m2.txt")), readFile(dir.file("m1.txt")));
    EXPECT_EQ(readFile(dir.file("d2.txt")), readFile(dir.file("d1.txt")));
    const std::string table = lastTable(with.output);
    EXPECT_NE(table.find("\nZZ-ONE\t\t0\t0\t1\t"), std::string::npos) << table;
    EXPECT_NE(table.find("\nZZ-TWO\t\t0\t0\t1\t"), std::string::npos) << table;

    // The tagger, too, decodes over the model's labels only.
    auto tag = runProgram(MIREL_TAG_BINARY, {"test.txt", "m2.txt", "pred.txt"}, dir.path().string());
    ASSERT_EQ(tag.exitStatus, 0);
    EXPECT_EQ(lastTable(tag.output), table);
    EXPECT_EQ(readFile(dir.file("pred.txt")).find("ZZ-"), std::string::npos);
}

}  // namespace
}  // namespace mirel
