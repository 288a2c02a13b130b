// The debug copy of the test file, as the evaluation writes it with -x.
#include "core/debug_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/data_reader.h"
#include "core/evaluation.h"
#include "tests/support/test_support.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using mirel::testing::captureStdout;
using mirel::testing::readFile;
using mirel::testing::ScratchDir;

// Comments, an empty line, a line of spaces (an observation with the empty
// label) and a last sequence without a closing empty line.
const std::string kTestFile = "# header\nO w=a\nB w=b\n\n#mid\n   \nO w=c\r\nB w=d";

struct Evaluated {
    ScratchDir dir;
    Options options;
    DataSet data;
    bool ok = false;
    std::string output;

    explicit Evaluated(const std::string& debugName) {
        options.testFile = dir.write("test.txt", kTestFile);
        options.debugFile = dir.file(debugName);
        options.debugFileGiven = 1;
        captureStdout([&] { readDataFile(options.testFile, data, options); });
    }
    void evaluate() {
        output = captureStdout([&] { ok = evaluatePredictions(data, options); });
    }
};

TEST(DebugCopy, MarksWrongObservationsWithTheirPredictedId) {
    Evaluated run("debug.txt");
    ASSERT_EQ(run.data.size(), 2u);
    ASSERT_EQ(run.data[1].size(), 3u);
    // Labels: O = 0, B = 1, the empty label = 2.
    const int predicted[] = {0, 0, 2, -1, 1};
    int k = 0;
    for (Sequence& sequence : run.data) {
        for (Observation& observation : sequence) observation.predictedLabel = predicted[k++];
    }
    run.evaluate();
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(readFile(run.options.debugFile),
              "# header\nO w=a\n<wrong>0,B w=b\n\n#mid\n   \n<wrong>-1,O w=c\nB w=d\n");
}

TEST(DebugCopy, TestFileGoneBeforeTheCopyGivesAnEmptyCopy) {
    Evaluated run("debug.txt");
    std::filesystem::remove(run.options.testFile);
    run.evaluate();
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(readFile(run.options.debugFile), "");
}

TEST(DebugCopy, CopyThatCannotBeCreatedIsReportedAndTheTableStillPrinted) {
    Evaluated run("missing/debug.txt");
    run.evaluate();
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.output.rfind("Can not create debug file " + run.options.debugFile + "\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("overall\t\t"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(run.dir.file("missing")));
}

}  // namespace
}  // namespace mirel
