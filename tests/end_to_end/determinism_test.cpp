// Two trainings at -x 8 on the example data give the same model file,
// dictionary and console (timings masked): the sums are split and added in
// a fixed order however the threads run. Tagging on threads labels as on one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Tagging on several threads gives the labels, the tables and the files of
// tagging on one; a count that is not a positive number is refused.
TEST(Determinism, TaggingOnSeveralThreadsGivesTheLabelsOfOne) {
    const std::string examples = std::string(MIREL_SOURCE_DIR) + "/examples/";
    ScratchDir dir;
    const auto trained = runProgram(MIREL_FIT_BINARY, {"-i", "10", "-d", "dict.txt", examples + "train.txt", "model.txt"},
                                    dir.path().string());
    ASSERT_EQ(trained.exitStatus, 0) << trained.errors;
    const auto tag = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = options;
        for (const char* file : {"test.txt", "model.txt", "pred.txt"}) {
            arguments.push_back(std::string(file) == "test.txt" ? examples + file : std::string(file));
        }
        const auto result = runProgram(MIREL_TAG_BINARY, arguments, dir.path().string());
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        return std::pair(maskTimings(result.output), readFile(dir.file("pred.txt")));
    };
    const auto one = tag({});
    for (const char* threads : {"1", "2", "7"}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(tag({"--threads", threads}), one);
    }
    for (const char* threads : {"0", "2x", "-1"}) {
        const auto refused = runProgram(MIREL_TAG_BINARY, {"--threads", threads, examples + "test.txt"},
                                        dir.path().string());
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_NE(refused.output.find("Option --threads needs a positive whole number below 10^9, not '" +
                                      std::string(threads) + "'."),
                  std::string::npos)
            << refused.output;
    }
}

}  // namespace
}  // namespace mirel
