/*
 * Checks how command-line arguments become trainer options, and what a run prints and returns when
 * they can't. Accepted command lines go through `parse`, which hands back a filled `Options` for a
 * per-row check. Refused ones, and the help request, call `parseArguments` directly and catch the
 * `ProgramExit` it throws, comparing status and text. Failure rows take the usage text from
 * `printUsage` itself, while a separate test pins that text word for word, so a changed usage line
 * breaks one test and not the whole table.
 */
#include "trainer/trainer_arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel::trainer {
namespace {

using mirel::testing::captureStdout;

// Takes the arguments without the program name and puts one in front, because the parser expects
// it at index 0. Console output is captured and dropped. A `ProgramExit` isn't caught here, so a
// row that is wrongly refused fails its test instead of returning half-filled options.
Options parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "Mirel_fit");
    std::vector<const char*> argv;
    // These pointers borrow from `arguments`, so the program name has to be inserted before this
    // loop: a later insert could move the strings and leave the pointers dangling. No null
    // terminator is added; the parser gets the length through its count argument.
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    Options options;
    captureStdout([&] { parseArguments(static_cast<int>(argv.size()), argv.data(), options); });
    return options;
}

// Rows end with a positional such as `t` because a command line without a training file ends the
// run. Numbers are read from the leading part of the text: `60x` gives 60 and `abc` gives 0, which
// is also why `-b true` turns the edge features off while `-b 1` turns them on.
TEST(TrainerArgumentsTest, EveryOptionSetsItsField) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void(const Options&)> check;
    };
    const std::vector<Case> cases = {
        {"defaults", {"train.txt"}, [](const Options& o) {
             // The values expected when only the training file is named; later rows lean on them,
             // for instance when 60 iterations shows that `-i` had no effect.
             EXPECT_EQ(o.trainFile, "train.txt");
             EXPECT_EQ(o.modelFile, "model.txt");
             EXPECT_EQ(o.dictFile, "dict.txt");
             EXPECT_EQ(o.maxIterations, 60);
             EXPECT_EQ(o.threadCount, 2);
             EXPECT_EQ(o.testFileGiven, 0);
             EXPECT_TRUE(o.bigramEdge);
             EXPECT_FALSE(o.bigramState);
         }},
        {"-a double", {"-a", "0.5", "t"}, [](const Options& o) { EXPECT_EQ(o.edgeFeatureWeight, 0.5); }},
        {"-b true reads as 0", {"-b", "true", "t"}, [](const Options& o) { EXPECT_FALSE(o.bigramEdge); }},
        {"-b false reads as 0", {"-b", "false", "t"}, [](const Options& o) { EXPECT_FALSE(o.bigramEdge); }},
        {"-b 1", {"-b", "1", "t"}, [](const Options& o) { EXPECT_TRUE(o.bigramEdge); }},
        {"-c", {"-c", "0", "t"}, [](const Options& o) { EXPECT_EQ(o.scaling, 0); }},
        {"-d", {"-d", "d.txt", "t"}, [](const Options& o) { EXPECT_EQ(o.dictFile, "d.txt"); }},
        {"-e", {"-e", "1e-6", "t"}, [](const Options& o) { EXPECT_EQ(o.lbfgsEps, 1e-6); }},
        {"-f", {"-f", "0", "t"}, [](const Options& o) { EXPECT_EQ(o.rareFeatureThreshold, 0); }},
        {"-h", {"-h", "c.txt", "t"}, [](const Options& o) {
             EXPECT_EQ(o.chunkFile, "c.txt");
             // The flag is stored apart from the name, so code can tell a file that was asked for
             // from a default name.
             EXPECT_EQ(o.chunkFileGiven, 1);
         }},
        {"-i with trailing text", {"-i", "60x", "t"}, [](const Options& o) { EXPECT_EQ(o.maxIterations, 60); }},
        {"-i without digits", {"-i", "abc", "t"}, [](const Options& o) { EXPECT_EQ(o.maxIterations, 0); }},
        {"-iterations acts as -i", {"-iterations", "5", "t"}, [](const Options& o) { EXPECT_EQ(o.maxIterations, 5); }},
        {"-j 1", {"-j", "1", "t"}, [](const Options& o) { EXPECT_TRUE(o.bigramState); }},
        {"-l negative value", {"-l", "-0.5", "t"}, [](const Options& o) { EXPECT_EQ(o.initialLambda, -0.5); }},
        {"-m", {"-m", "3", "t"}, [](const Options& o) { EXPECT_EQ(o.lbfgsMemory, 3); }},
        {"-o", {"-o", "1", "t"}, [](const Options& o) { EXPECT_EQ(o.penaltyMethod, 1); }},
        {"-p", {"-p", "0.01", "t"}, [](const Options& o) { EXPECT_EQ(o.stopEps, 0.01); }},
        {"-r", {"-r", "0", "t"}, [](const Options& o) { EXPECT_EQ(o.rareContextThreshold, 0); }},
        {"-t", {"-t", "test.txt", "t"}, [](const Options& o) {
             EXPECT_EQ(o.testFile, "test.txt");
             EXPECT_EQ(o.testFileGiven, 1);
         }},
        {"-t empty still given", {"-t", "", "t"}, [](const Options& o) { EXPECT_EQ(o.testFileGiven, 1); }},
        {"-u", {"-u", "3", "t"}, [](const Options& o) { EXPECT_EQ(o.debugLevel, 3); }},
        {"-v", {"-v", "2.5", "t"}, [](const Options& o) { EXPECT_EQ(o.priorVariance, 2.5); }},
        {"-x", {"-x", "8", "t"}, [](const Options& o) { EXPECT_EQ(o.threadCount, 8); }},
        {"-x 0 runs one worker", {"-x", "0", "t"}, [](const Options& o) { EXPECT_EQ(o.threadCount, 1); }},
        {"-x -3 runs one worker", {"-x", "-3", "t"}, [](const Options& o) { EXPECT_EQ(o.threadCount, 1); }},
        {"-h changes nothing else", {"-h", "x", "t"}, [](const Options& o) { EXPECT_EQ(o.maxIterations, 60); }},
        {"model file and ignored rest", {"train.txt", "-i", "5", "model.txt"}, [](const Options& o) {
             // Option reading stops at the first positional. After `train.txt`, `-i` is simply the
             // second positional and becomes the model file, while `5` and `model.txt` are
             // ignored, so the iteration count keeps its default of 60.
             EXPECT_EQ(o.trainFile, "train.txt");
             EXPECT_EQ(o.modelFile, "-i");
             EXPECT_EQ(o.maxIterations, 60);
         }},
        {"both positionals", {"-i", "7", "train.txt", "m.txt"}, [](const Options& o) {
             EXPECT_EQ(o.maxIterations, 7);
             EXPECT_EQ(o.modelFile, "m.txt");
         }},
        {"huge integer clamps", {"-i", "99999999999", "t"}, [](const Options& o) {
             // 99999999999 doesn't fit in 32 bits. The result has to be the largest signed value;
             // plain truncation would give 1215752191 instead.
             EXPECT_EQ(o.maxIterations, 2147483647);
         }},
        {"--l1 and --compact", {"--l1", "0.25", "--compact", "t"}, [](const Options& o) {
             // `--compact` takes no value, so the `t` after it is still the training file. Giving
             // an L1 weight leaves the penalty method at 2.
             EXPECT_TRUE(o.l1Given);
             EXPECT_EQ(o.l1Weight, 0.25);
             EXPECT_TRUE(o.compactModel);
             EXPECT_EQ(o.penaltyMethod, 2);
         }},
        {"--l1=0 is given", {"--l1=0", "t"}, [](const Options& o) {
             // A weight of zero can't tell "given as 0" from "not given", hence the separate flag.
             // This row also covers the form with the value joined by an equals sign.
             EXPECT_TRUE(o.l1Given);
             EXPECT_EQ(o.l1Weight, 0.0);
             EXPECT_FALSE(o.compactModel);
         }},
    };
    // Each row parses into fresh options, so no setting carries over to the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(parse(c.arguments));
    }
}

// Asking for help also leaves through `ProgramExit`, but with status 0; the other rows end with 1.
// The expected output is the row's own lines followed directly by the usage text, with nothing
// after it.
TEST(TrainerArgumentsTest, FailuresEndTheRunWithTheirStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string firstLines;  // what precedes the usage text
    };
    const std::vector<Case> cases = {
        {"help", {"-?"}, 0, ""},
        {"unknown letter", {"-z5", "t"}, 1, "\nUnrecognized option -z5!\n\n"},
        {"letters are case-sensitive", {"-I", "5", "t"}, 1, "\nUnrecognized option -I!\n\n"},
        {"lone dash", {"-", "t"}, 1, "\nUnrecognized option -!\n\n"},
        {"value missing at the end", {"-i"}, 1, "\nMissing value for option -i!\n\n"},
        {"no training file", {}, 1, "\nIt is necessary to provide the train file.\n\n(more)\n"},
        {"empty training file name", {""}, 1, "\nIt is necessary to provide the train file.\n\n(more)\n"},
    };
    // The missing-file path waits for one character; give it none.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    const std::string usage = captureStdout(printUsage);
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "Mirel_fit");
        std::vector<const char*> argv;
        for (const auto& argument : arguments) argv.push_back(argument.c_str());
        Options options;
        // No row expects -1, so a parse that returns normally fails the status comparison.
        int status = -1;
        // The exception is caught inside the captured call. If it left `captureStdout`, `printed`
        // would never receive the text written before the throw.
        std::string printed = captureStdout([&] {
            try {
                parseArguments(static_cast<int>(argv.size()), argv.data(), options);
            } catch (const ProgramExit& exit) {
                status = exit.exitStatus();
            }
        });
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(printed, c.firstLines + usage) << c.name;
    }
}

TEST(TrainerArgumentsTest, UsageTextIsExact) {
    // The banner is spliced in as printed, so the comparison below doesn't fix its wording, only
    // its place after the title line.
    const std::string banner = captureStdout(printBanner);
    const std::string expected =
        "\nMirel_fit 1.0: Conditional Random Fields, learning module     26 Sep, 2005\n" + banner +
        "   usage: Mirel_fit [options] example_file model_file\n\n"
        "Arguments:\n"
        "         example_file-> file with training data\n"
        "         model_file  -> file to store learned model\n"
        "General options:\n"
        "         -?         -> this help\n"
        "         -d string  -> dictionary file, default value [dict.txt]\n"
        "         -i int\t\t-> maximal number of iterations for L-BFGS, default value [60]\n"
        "         -l int\t\t-> initial value for lamda, default value [0.0]\n"
        "         -v double\t-> to avoid overfitting, penalize the likelihood with a special gaussian weight prior variance, default value [100]\n"
        "         -e double\t-> eps for convergence, defined for L-BFGS, default value [0.0001]\n"
        "         -p double\t-> eps for stop condition, default value [0.001]\n"
        "         -m int\t\t-> a parameter defined for L-BFGS, default value [7], the value should range in [3, 7]\n"
        "         -u int\t\t-> control amount of debug information output, default value [1]\n"
        "         -c int\t\t-> scale to avoid numerical problems, default value [1]\n"
        "         -f int\t\t-> rare threshold for feature selection, default value [1]\n"
        "         -r int\t\t-> rara threshold for context prediction selection, default value [1]\n"
        "         -h int\t\t-> file contains information about chunks, default value [chunk.txt]. If it is set the evaluation program will evaluate the result at chunk level\n"
        "         -b bool\t-> indicate if we use bigram edge features, false indicates that no edge features will be used, true indicates bigram edge features will be used [true]\n"
        "         -j bool\t-> indicate if we use bigram state features, false indicates unigram state features (e.g. yi, xi), true indicates bigram state features (e.g. yi, yi-1, xi) will also be used [false]\n"
        "         -t int\t\t-> test file name. If it is set, the program will apply the trained model to the test file in each iteration\n"
        "         -o int\t\t-> penalty loss method, 1 denotes L1-norm, 2 denotes L2-norm (default)\n"
        "         -x int\t\t-> number of the threads (default value: 2)\n"
        "         -a int\t\t-> the weight of state feature/edge feature, (default value: 1)\n";
    EXPECT_EQ(captureStdout(printUsage), expected);
    // The banner begins and ends with an empty line.
    ASSERT_GE(banner.size(), 2u);
    EXPECT_EQ(banner.front(), '\n');
    // The first newline ends the last banner line and the second makes the empty one. The size
    // check above matters here: with fewer than two characters the subtraction would wrap round
    // and `substr` would throw.
    EXPECT_EQ(banner.substr(banner.size() - 2), "\n\n");
}

// Stricter than the integer options: trailing text as in `0.5x` is refused, not cut off, and so
// are negative numbers, `nan` and `inf`.
TEST(TrainerArgumentsTest, AnL1WeightThatIsNotANonNegativeNumberIsRefused) {
    for (const char* value : {"-1", "-0.001", "nan", "inf", "abc", "0.5x", ""}) {
        SCOPED_TRACE(value);
        // The value is a separate argument followed by a training file, so neither a missing value
        // nor a missing file can be the cause of the refusal. `-1` must be taken as the value of
        // `--l1`, not as another option.
        const std::vector<std::string> arguments = {"Mirel_fit", "--l1", value, "t"};
        std::vector<const char*> argv;
        for (const auto& argument : arguments) argv.push_back(argument.c_str());
        Options options;
        try {
            captureStdout([&] { parseArguments(static_cast<int>(argv.size()), argv.data(), options); });
            // Reached only when the parser accepts the value. The failure is non-fatal, so the
            // remaining values are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.exitStatus(), 1);
            // The message is read from the exception, not from the console, and must quote the
            // value exactly as it was typed.
            EXPECT_EQ(std::string(exit.what()),
                      "\nOption --l1 takes a number C1 >= 0, not '" + std::string(value) + "'.\n");
        }
    }
}

}  // namespace
}  // namespace mirel::trainer
