#include "core/debug_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/data_reader.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::captureStdout;
using testing::readFile;
using testing::ScratchDir;

// The copy is made from the lines the reader kept, with the predictions set
// in reading order; the test file is not read a second time. Made a
// sequence at a time from the lines read with each, it is the same.
TEST(DebugCopyTest, MarksTheWrongLinesAndCopiesEverythingElse) {
    struct Case {
        const char* name;
        std::string testFile;
        std::vector<std::int32_t> predictions;
        std::string copy;
    };
    const Case cases[] = {
        // Comments and empty lines between and inside sequences, a carriage
        // return, a last sequence without a closing empty line. Labels: O =
        // 0, B = 1, I = 2.
        {"comments, empty lines, no last line end",
         "# first sequence\nO w=a\nB w=b\r\n\n\n#inner\nO w=c\n#between\nO w=d\nI w=e", {0, 2, 0, -1, 1},
         "# first sequence\nO w=a\n<wrong>2,B w=b\n\n\n#inner\nO w=c\n#between\n<wrong>-1,O w=d\n<wrong>1,I w=e\n"},
        // A line of spaces is an observation with the empty label (id 2).
        {"a line of spaces", "# header\nO w=a\nB w=b\n\n#mid\n   \nO w=c\r\nB w=d", {0, 0, 2, -1, 1},
         "# header\nO w=a\n<wrong>0,B w=b\n\n#mid\n   \n<wrong>-1,O w=c\nB w=d\n"},
        {"trailing comments", "O w=a\n\n#end\n", {0}, "O w=a\n\n#end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Options options;
        DataSet data;
        std::string lines;
        captureStdout([&] { readDataFile(dir.write("test.txt", c.testFile), data, options, &lines); });
        std::size_t next = 0;
        for (Sequence& sequence : data) {
            for (Observation& observation : sequence) observation.predictedLabel = c.predictions.at(next++);
        }
        ASSERT_EQ(next, c.predictions.size());
        const std::string path = dir.file("debug.txt");
        OutputFile output(path);
        writeDebugCopy(lines, data, output);
        ASSERT_TRUE(output.finish() && output.place());
        EXPECT_EQ(readFile(path), c.copy);

        OutputFile bySequence(path);
        std::string read;
        next = 0;
        const auto copy = [&](Sequence& sequence) {
            for (Observation& observation : sequence) observation.predictedLabel = c.predictions.at(next++);
            writeDebugSequence(read, sequence, bySequence);
            read.clear();
        };
        captureStdout([&] { readDataSequences(LineSource::file(dir.file("test.txt")), options, copy, false, &read); });
        writeDebugCopy(read, DataSet(), bySequence);
        ASSERT_TRUE(bySequence.finish() && bySequence.place());
        EXPECT_EQ(readFile(path), c.copy);
    }
}

}  // namespace
}  // namespace mirel
