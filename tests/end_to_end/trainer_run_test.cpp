// Runs the real Mirel_fit on small files and checks what a user sees first:
// the banner, Steps 1 and 2, and how the run ends when its input is unusable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::ScratchDir;
using testing::maskTimings;
using testing::readFile;
using testing::runProgram;

std::string banner() {
    // The program prints its banner before anything else.
    ScratchDir dir;
    // Taking the banner from a real run keeps its wording out of the expected text. If "Step 1."
    // were missing, find would give npos and the whole output would be returned.
    std::string help = runProgram(MIREL_FIT_BINARY, {"-?"}, dir.path().string()).output;
    return help.substr(0, help.find("Step 1."));
}

TEST(TrainerRunTest, StepsOneAndTwoReportThreadsDotsAndTime) {
    ScratchDir dir;
    // The last line has no newline and no empty line after it, yet its sequence counts: the six
    // dots expected below are three of the message and one for each of three sequences.
    dir.write("train.txt", "A x y\nB y\n\nA x\nB y\n\nB x");
    auto result = runProgram(MIREL_FIT_BINARY, {"-x", "0", "train.txt"}, dir.path().string());
    EXPECT_EQ(result.exitStatus, 0);
    const std::string expected = banner() +
                                 "Step 1. Parsing parameter...\n"
                                 "\tRunning with 1 threads\n"
                                 "Step 2. Reading training data......elapsed: Nseconds"
                                 "\nStep 3. Starting training the model...";
    // Timings are masked before the cut, since masking can change the length of the text and so
    // where the prefix ends.
    EXPECT_EQ(maskTimings(result.output).substr(0, expected.size()), expected);
    // The command line names no model file, so this also checks the default name model.txt.
    EXPECT_NE(result.output.find("\nStep 4. Writing trained model to file 'model.txt'...\n"),
              std::string::npos);
    const std::string masked = maskTimings(result.output);
    EXPECT_EQ(masked.substr(masked.rfind('\n')), "\nTotal elapsed: Nseconds");
}

TEST(TrainerRunTest, TestFileIsReadAfterTheTrainingFile) {
    ScratchDir dir;
    dir.write("train.txt", "A x\n\n");
    dir.write("test.txt", "A x\n\nC y\n\n");
    auto result = runProgram(MIREL_FIT_BINARY, {"-t", "test.txt", "train.txt"}, dir.path().string());
    EXPECT_EQ(result.exitStatus, 0);
    // Five dots are three of the message plus two sequences, so the empty line that ends the file
    // adds no third one. The label C, absent from the training data, does not make the run fail.
    EXPECT_NE(maskTimings(result.output)
                  .find(".elapsed: Nseconds\n\tReading test data.....elapsed: Nseconds\nStep 3."),
              std::string::npos)
        << result.output;
}

TEST(TrainerRunTest, UnusableInputStopsBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Null and "" are different cases: the first leaves the file absent and expects the open
        // error, the second expects the message about no training data.
        const char* trainContent;  // null: no training file
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing training file", {"train.txt", "model.txt"}, nullptr, "Can not open data file train.txt\n"},
        {"missing test file", {"-t", "nope.txt", "train.txt", "model.txt"}, "A x\n\n",
         "Can not open data file nope.txt\n"},
        {"no observation line", {"train.txt", "model.txt"}, "# only a comment\n\n\n",
         "\nNo training data in train.txt\n"},
        {"empty training file", {"train.txt", "model.txt"}, "", "\nNo training data in train.txt\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        if (c.trainContent) dir.write("train.txt", c.trainContent);
        // Files from an earlier run are put in place so that even opening them for writing, which
        // would empty them, is noticed below.
        dir.write("model.txt", "precious model\n");
        dir.write("dict.txt", "precious dictionary\n");
        auto result = runProgram(MIREL_FIT_BINARY, c.arguments, dir.path().string());
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.name << "\n" << result.output;
        // The message alone would not show when the run ended; the absence of Step 3 shows that
        // training never began.
        EXPECT_EQ(result.output.find("Step 3."), std::string::npos) << c.name;
        EXPECT_EQ(readFile(dir.file("model.txt")), "precious model\n") << c.name;
        EXPECT_EQ(readFile(dir.file("dict.txt")), "precious dictionary\n") << c.name;
    }
}

TEST(TrainerRunTest, CommandLineFailuresExitWithStatusOne) {
    ScratchDir dir;
    auto noArguments = runProgram(MIREL_FIT_BINARY, {}, dir.path().string(), "\n");
    EXPECT_EQ(noArguments.exitStatus, 1);
    // Step 1 is announced before the missing file is noticed, and the usage text follows the
    // error, continuing past its "(more)" stop.
    EXPECT_NE(noArguments.output.find("Step 1. Parsing parameter...\n\nIt is necessary to provide the train "
                                      "file.\n\n(more)\n\nMirel_fit 1.0"),
              std::string::npos);
    EXPECT_EQ(runProgram(MIREL_FIT_BINARY, {"-q", "x"}, dir.path().string()).exitStatus, 1);
    // Asking for help counts as success even though no training file is given, unlike the run
    // without arguments.
    EXPECT_EQ(runProgram(MIREL_FIT_BINARY, {"-?"}, dir.path().string()).exitStatus, 0);
}

}  // namespace
}  // namespace mirel
