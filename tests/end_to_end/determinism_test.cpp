// Two trainings at -x 8 on the example data give the same model file,
// dictionary and console (timings masked): the sums are split and added in
// a fixed order however the threads run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::maskTimings;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;

TEST(Determinism, TwoTrainingsAtEightThreadsAreIdentical) {
    const std::string examples = std::string(MIREL_SOURCE_DIR) + "/examples/";
    struct Outputs {
        std::string console;
        std::string model;
        std::string dictionary;
    };
    const auto train = [&] {
        ScratchDir dir;
        const auto result = runProgram(MIREL_FIT_BINARY,
                                       {"-x", "8", "-i", "15", "-t", examples + "test.txt", "-d", "dict.txt",
                                        examples + "train.txt", "model.txt"},
                                       dir.path().string());
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        return Outputs{maskTimings(result.output), readFile(dir.file("model.txt")), readFile(dir.file("dict.txt"))};
    };
    const Outputs first = train();
    const Outputs second = train();
    EXPECT_EQ(first.console, second.console);
    EXPECT_EQ(first.model, second.model);
    EXPECT_EQ(first.dictionary, second.dictionary);
    EXPECT_NE(first.console.find("Iteration: 15"), std::string::npos);
}

}  // namespace
}  // namespace mirel
