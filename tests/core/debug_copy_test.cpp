#include "core/debug_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_reader.h"
#include "core/evaluation.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::captureStdout;
using testing::readFile;
using testing::ScratchDir;

// Comments and empty lines between and inside sequences, a line with a
// carriage return, and a last sequence without a closing empty line.
const char kTestFile[] =
    "# first sequence\n"
    "O w=a\n"
    "B w=b\r\n"
    "\n"
    "\n"
    "#inner\n"
    "O w=c\n"
    "#between\n"
    "O w=d\n"
    "I w=e";

struct CopyRun {
    bool result = false;
    std::string output;
};

// Reads `testPath` as the test data, sets the predicted labels (in reading
// order) and evaluates with a debug copy to `debugPath`.
CopyRun evaluateWithCopy(const std::string& testPath, const std::string& debugPath,
                     const std::vector<std::int32_t>& predictions) {
    Options options;
    options.testFile = testPath;
    options.debugFile = debugPath;
    options.debugFileGiven = 1;
    DataSet data;
    captureStdout([&] { readDataFile(testPath, data, options); });
    std::size_t next = 0;
    for (Sequence& sequence : data) {
        for (Observation& observation : sequence) observation.predictedLabel = predictions.at(next++);
    }
    EXPECT_EQ(next, predictions.size());
    CopyRun run;
    run.output = captureStdout([&] { run.result = evaluatePredictions(data, options); });
    return run;
}

TEST(DebugCopyTest, MarksTheWrongLinesAndCopiesEverythingElse) {
    ScratchDir dir;
    const std::string test = dir.write("test.txt", kTestFile);
    const std::string debug = dir.file("debug.txt");
    // Labels: O = 0, B = 1, I = 2. Manual O, B | O, O, I.
    CopyRun run = evaluateWithCopy(test, debug, {0, 2, 0, -1, 1});
    EXPECT_TRUE(run.result);
    EXPECT_EQ(readFile(debug),
              "# first sequence\n"
              "O w=a\n"
              "<wrong>2,B w=b\n"
              "\n"
              "\n"
              "#inner\n"
              "O w=c\n"
              "#between\n"
              "<wrong>-1,O w=d\n"
              "<wrong>1,I w=e\n");
    // The table follows the copy.
    EXPECT_EQ(run.output.rfind("\tcorrect\tmodel\tmanual", 0), 0u) << run.output;
}

TEST(DebugCopyTest, ACopyThatCannotBeCreatedIsReportedAndTheEvaluationGoesOn) {
    ScratchDir dir;
    const std::string test = dir.write("test.txt", kTestFile);
    const std::string debug = dir.file("missing/debug.txt");
    CopyRun run = evaluateWithCopy(test, debug, {0, 1, 0, 0, 2});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.output.rfind("Can not create debug file " + debug + "\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("overall\t\t5\t5\t5\t100.00\t100.00\t100.00\n"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(DebugCopyTest, AFailedWriteIsReported) {
    ScratchDir dir;
    const std::string test = dir.write("test.txt", kTestFile);
    CopyRun run = evaluateWithCopy(test, "/dev/full", {0, 1, 0, 0, 2});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.output.rfind("Can not write debug file /dev/full\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("overall\t\t5\t5\t5\t"), std::string::npos) << run.output;
}

// The disk filling up in the middle of the copy, played by a file size
// limit in a child process: the file that was at the debug path stays as it
// was and no temporary file is left behind.
TEST(DebugCopyTest, AnExistingFileSurvivesACopyThatFailsHalfway) {
    ScratchDir dir;
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "O w=" + std::to_string(i) + "\n";
    const std::string test = dir.write("test.txt", big);
    const std::string debug = dir.write("debug.txt", "earlier copy\n");
    std::vector<std::int32_t> predictions(2000, 0);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CopyRun run = evaluateWithCopy(test, debug, predictions);
        const bool reported = run.output.find("Can not write debug file " + debug) != std::string::npos;
        ::_exit(!run.result && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy did not fail and report as expected";
    EXPECT_EQ(readFile(debug), "earlier copy\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"debug.txt", "test.txt"}));
}

TEST(DebugCopyTest, ATestFileThatCannotBeReadAgainGivesAnEmptyCopy) {
    ScratchDir dir;
    const std::string debug = dir.write("debug.txt", "earlier copy\n");
    Options options;
    options.labelDictionary.add("O");
    options.labelCount = 1;
    options.testFile = dir.file("gone.txt");
    options.debugFile = debug;
    options.debugFileGiven = 1;
    Observation observation;
    observation.label = 0;
    observation.predictedLabel = 0;
    DataSet data{Sequence{observation}};
    captureStdout([&] { EXPECT_TRUE(evaluatePredictions(data, options)); });
    EXPECT_EQ(readFile(debug), "");
}

}  // namespace
}  // namespace mirel
