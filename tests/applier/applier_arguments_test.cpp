/*
 * Turns argument lists into Options and checks the resulting fields, the text printed on the way
 * and the status with which a run ends. Argument lists go through parse, which puts a program name
 * in front, calls parseArguments with stdout captured and catches ProgramExit, so that an ending
 * run becomes a value to compare. Output is compared as a whole string, so a change of a single
 * character in the usage or in a message fails these tests.
 */
#include "applier/applier_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_exit.h"
#include "tests/support/applier_texts.h"
#include "tests/support/test_support.h"

namespace mirel::applier {
namespace {

using mirel::testing::captureStdout;

std::string expectedUsage() { return mirel::testing::applierUsage(); }

// The -1 must stay distinct from real statuses: asking for help ends with 0 and a refused option
// with 1, so neither of them could mean "returned".
struct ParseResult {
    Options options;
    int exitStatus = -1;  // -1 when parseArguments returned
    std::string output;
};

ParseResult parse(std::vector<std::string> arguments) {
    // The name goes in before any c_str() is taken, since a later insertion could move the strings
    // and leave argv with dangling pointers. The by-value vector keeps them alive through the
    // call.
    arguments.insert(arguments.begin(), "Mirel_tag");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    ParseResult result;
    result.output = captureStdout([&] {
        try {
            parseArguments(static_cast<int>(argv.size()), argv.data(), result.options);
        } catch (const ProgramExit& exit) {
            result.exitStatus = exit.exitStatus();
        }
    });
    return result;
}

TEST(ApplierUsage, IsPrintedExactly) { EXPECT_EQ(captureStdout(printUsage), expectedUsage()); }

TEST(ApplierArguments, FillsOptionsFromTheCommandLine) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string testFile, modelFile, predictionFile, debugFile;
        int debugFileGiven;
    };
    // In the third case -x consumes "test.txt" as its value. The positional names then shift by
    // one: "model.txt" becomes the test file, "pred.txt" the model file, and the prediction file
    // keeps its default, which is also "pred.txt".
    const std::vector<Case> cases = {
        {"test file only uses the default names", {"test.txt"}, "test.txt", "model.txt", "pred.txt", "", 0},
        {"all three positional arguments", {"t.txt", "m.txt", "p.txt"}, "t.txt", "m.txt", "p.txt", "", 0},
        {"-x takes the next argument even when it looks like the test file",
         {"-x", "test.txt", "model.txt", "pred.txt"}, "model.txt", "pred.txt", "pred.txt", "test.txt", 1},
        {"-x with its own name before the positional arguments",
         {"-x", "dbg.txt", "test.txt", "model.txt", "out.txt"}, "test.txt", "model.txt", "out.txt", "dbg.txt", 1},
        {"options after the positional arguments are ignored",
         {"t.txt", "m.txt", "p.txt", "-x", "d.txt", "extra"}, "t.txt", "m.txt", "p.txt", "", 0},
        {"only the second letter counts", {"-xyz", "d.txt", "t.txt"}, "t.txt", "model.txt", "pred.txt", "d.txt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseResult result = parse(c.arguments);
        ASSERT_EQ(result.exitStatus, -1) << result.output;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.options.testFile, c.testFile);
        EXPECT_EQ(result.options.modelFile, c.modelFile);
        EXPECT_EQ(result.options.predictionFile, c.predictionFile);
        EXPECT_EQ(result.options.debugFile, c.debugFile);
        EXPECT_EQ(result.options.debugFileGiven, c.debugFileGiven);
        // A positional test file sets testFile but leaves this flag at 0.
        EXPECT_EQ(result.options.testFileGiven, 0);
    }
}

// Conversions stop at the first character that is no digit, so "10x" gives 10 labels. No option
// here sets bigramState or threadCount, so false and 2 are their defaults.
TEST(ApplierArguments, ConvertsEveryOptionValue) {
    ParseResult result = parse({"-a", "-0.5", "-b", "true", "-c", "0", "-d", "d.txt", "-h", "h.txt",
                                "-n", "10x", "-u", "4", "test.txt"});
    ASSERT_EQ(result.exitStatus, -1) << result.output;
    const Options& o = result.options;
    EXPECT_EQ(o.edgeFeatureWeight, -0.5);
    EXPECT_FALSE(o.bigramEdge);  // "true" reads as the integer 0
    EXPECT_EQ(o.scaling, 0);
    EXPECT_EQ(o.dictFile, "d.txt");
    EXPECT_EQ(o.chunkFile, "h.txt");
    EXPECT_EQ(o.chunkFileGiven, 1);
    EXPECT_EQ(o.labelCount, 10);
    EXPECT_EQ(o.debugLevel, 4);
    EXPECT_FALSE(o.bigramState);
    EXPECT_EQ(o.threadCount, 2);

    EXPECT_TRUE(parse({"-b", "1", "test.txt"}).options.bigramEdge);
}

TEST(ApplierArguments, RejectsBadOptionsWithTheUsage) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string output;
    };
    // Help prints the usage alone; a refusal prints its message first. The message quotes the
    // argument as typed, hence "-X5" and not "-X".
    const std::vector<Case> cases = {
        {"help", {"-?", "test.txt"}, 0, expectedUsage()},
        {"trainer's thread option", {"-j", "1", "test.txt"}, 1, "\nUnrecognized option -j!\n\n" + expectedUsage()},
        {"trainer's test file option", {"-t", "x.txt", "test.txt"}, 1,
         "\nUnrecognized option -t!\n\n" + expectedUsage()},
        {"letters are case-sensitive", {"-X5", "d.txt", "test.txt"}, 1,
         "\nUnrecognized option -X5!\n\n" + expectedUsage()},
        {"lone dash", {"-", "test.txt"}, 1, "\nUnrecognized option -!\n\n" + expectedUsage()},
        {"value missing at the end", {"-x"}, 1, "\nMissing value for option -x!\n\n" + expectedUsage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseResult result = parse(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.output, c.output);
    }
}

}  // namespace
}  // namespace mirel::applier
