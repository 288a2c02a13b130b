// Mirel_tag run as a program on hand-written model and test files; the
// expected outputs and files are derived by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/options.h"
#include "tests/support/applier_texts.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using mirel::testing::maskTimings;
using mirel::testing::readFile;
using mirel::testing::runProgram;
using mirel::testing::ScratchDir;

const std::string& kModel = mirel::testing::kTwoLabelModel;

// Two sequences; the last one has a comment inside and no closing empty line.
const std::string kTest = "A x\nB y\nA y\n\nB x\n# c\nA x\n";
const std::string kPredictions = "A\nB\nB\n\nA\nA\n\n";
const std::string kDebugCopy = "A x\nB y\n<wrong>1,A y\n\n<wrong>0,B x\n# c\nA x\n";
const std::string kTable =
    "\tcorrect\tmodel\tmanual\tprec.\trec.\tF1-Measure\n"
    "A\t\t2\t3\t3\t 66.67\t 66.67\t 66.67\n"
    "B\t\t1\t2\t2\t 50.00\t 50.00\t 50.00\n"
    "overall\t\t3\t5\t5\t 60.00\t 60.00\t 60.00\n";

std::string banner() { return mirel::testing::captureStdout(printBanner); }

std::string usage() { return mirel::testing::applierUsage(); }

const std::string kStep1 = "\nStep 1. Parsing parameter...";
const std::string kStep2 = "\nStep 2. Loading the existing model...\n";

// Console output of a run from Step 2 to the end, with timings masked.
std::string runOutput(const std::string& testDots, const std::string& edgeCacheNote, const std::string& cacheDots,
                      const std::string& evaluation, const std::string& predictionFile,
                      const std::string& writeNote = "") {
    return banner() + kStep1 + kStep2 + "\n\telapsed: Nseconds" + "Step 3. Reading test data..." + testDots +
           "elapsed: Nseconds" + "\nStep 4. Applying the trained model on test data...\n" +
           "\tCreating edge feature caching...\n" + edgeCacheNote +
           "\tCreating state feature caching for each observation..." + cacheDots +
           "\nStep 5. Conducting the evaluation...\n" + evaluation +
           "Step 6. Writing the prediction result to file '" + predictionFile + "'...\n" + writeNote +
           "\nTotal elapsed: Nseconds";
}

struct Fixture {
    ScratchDir dir;
    Fixture() {
        dir.write("model.txt", kModel);
        dir.write("test.txt", kTest);
    }
    // Runs Mirel_tag, or /bin/sh when the first argument is "-c".
    mirel::testing::RunResult run(const std::vector<std::string>& arguments, const std::string& input = "") {
        const char* program = !arguments.empty() && arguments[0] == "-c" ? "/bin/sh" : MIREL_TAG_BINARY;
        auto result = runProgram(program, arguments, dir.path().string(), input);
        result.output = maskTimings(result.output);
        return result;
    }
};

TEST(ApplierRun, LabelsTheTestFileAndWritesPredictionsAndDebugCopy) {
    Fixture f;
    auto result = f.run({"-x", "dbg.txt", "test.txt", "model.txt", "out.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, runOutput("..", "", "..", kTable, "out.txt"));
    EXPECT_EQ(readFile(f.dir.file("out.txt")), kPredictions);
    EXPECT_EQ(readFile(f.dir.file("dbg.txt")), kDebugCopy);
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("pred.txt")));
}

// The test file is read once, so it may be a pipe: the debug copy comes
// from the lines kept in that read.
TEST(ApplierRun, ATestFileFromAPipeGivesTheSameDebugCopy) {
    Fixture f;
    ASSERT_EQ(::mkfifo(f.dir.file("fifo").c_str(), 0600), 0);
    auto result = f.run({"-c", "cat test.txt > fifo & exec timeout -s KILL 60 \"$0\" \"$@\"", MIREL_TAG_BINARY,
                         "-x", "dbg.txt", "fifo", "model.txt", "out.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(f.dir.file("out.txt")), kPredictions);
    EXPECT_EQ(readFile(f.dir.file("dbg.txt")), kDebugCopy);
}

TEST(ApplierRun, OptionVariants) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string test;
        std::string output;       // with the banner and Step 1 left out
        std::string predictions;  // of pred.txt
    };
    const std::string newLabelTable =
        "\tcorrect\tmodel\tmanual\tprec.\trec.\tF1-Measure\n"
        "A\t\t1\t1\t1\t100.00\t100.00\t100.00\n"
        "B\t\t0\t1\t0\t  0.00\t  0.00\t  0.00\n"
        "C\t\t0\t0\t1\t  0.00\t  0.00\t  0.00\n"
        "overall\t\t1\t2\t2\t 50.00\t 50.00\t 50.00\n";
    const std::vector<Case> cases = {
        {"only the test file named: model.txt and pred.txt", {"test.txt"}, kTest,
         runOutput("..", "", "..", kTable, "pred.txt"), kPredictions},
        {"without edge features x y y decodes as A B B as well", {"-b", "0", "test.txt"}, kTest,
         runOutput("..", "...do not use edge features...", "..", kTable, "pred.txt"), kPredictions},
        {"a label new to the model counts whatever -n says", {"-n", "10", "test.txt"}, "A x\nC y\n\n",
         runOutput(".", "", ".", newLabelTable, "pred.txt"), "A\nB\n\n"},
        {"an empty test file", {"test.txt"}, "",
         runOutput("", "", "",
                   "\tcorrect\tmodel\tmanual\tprec.\trec.\tF1-Measure\n"
                   "A\t\t0\t0\t0\t  0.00\t  0.00\t  0.00\n"
                   "B\t\t0\t0\t0\t  0.00\t  0.00\t  0.00\n"
                   "overall\t\t0\t0\t0\t  0.00\t  0.00\t  0.00\n",
                   "pred.txt"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.dir.write("test.txt", c.test);
        auto result = f.run(c.arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(readFile(f.dir.file("pred.txt")), c.predictions);
    }
}

TEST(ApplierRun, MissingTestFileArgumentWaitsForAKeyAndShowsTheUsage) {
    Fixture f;
    auto result = f.run({}, "\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output,
              banner() + kStep1 + "\nIt is necessary to provide the test file.\n" + "\n(more)\n" + usage());
}

TEST(ApplierRun, FailuresEndWithStatusOneAndLeaveEarlierPredictionsAlone) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string model;
        std::string output;  // with the banner and Step 1 left out
    };
    const std::string early = kStep2 + "\n\telapsed: Nseconds" + "Step 3. Reading test data...";
    const std::vector<Case> cases = {
        {"model file that cannot be opened", {"test.txt", "nomodel.txt"}, kModel,
         kStep2 + "Can not open model file nomodel.txt\n"},
        {"test file that cannot be opened", {"absent.txt"}, kModel, early + "Can not open data file absent.txt\n"},
        {"feature ids that are not positions", {"test.txt"}, "**A 0\ne_0_0 0 0.5\ne_1_0 7 0.250000\n",
         kStep2 + "Model file model.txt, line 3: feature id 7 should be 1, its position among the feature lines.\n"
                  "Feature ids must number the feature lines from 0 in order, as Mirel_fit writes them.\n"},
        {"weight that is not a number", {"test.txt"}, "**A 0\ne_0_0 0 nan\n",
         kStep2 + "Model file model.txt, line 2: the weight nan is not a finite number.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.dir.write("model.txt", c.model);
        f.dir.write("pred.txt", "earlier predictions\n");
        auto result = f.run(c.arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.output, banner() + kStep1 + c.output);
        EXPECT_EQ(readFile(f.dir.file("pred.txt")), "earlier predictions\n");
    }
}

// Mirel_tag reads the test file between the model's label lines and its
// feature lines, except when it shows progress (the bar would show the
// test file inside the model's step): both ways print, refuse and write the
// same, whichever file fails first.
TEST(ApplierRun, ReadingTheTestFileBeforeTheModelsFeaturesChangesNothingPrinted) {
    struct Case {
        const char* name;
        std::string model;
        std::string test;
        std::vector<std::string> arguments;
    };
    const std::string misplaced = "**A 0\ne_0_0 0 0.5\ne_1_0 7 0.250000\n";
    const std::string tabs = "A\tx\nB\ty\n";
    const std::vector<Case> cases = {
        {"both files good", kModel, kTest, {"-x", "dbg.txt", "test.txt"}},
        {"a test file that cannot be opened", kModel, kTest, {"absent.txt"}},
        {"a test file refused at its end", kModel, tabs, {"test.txt"}},
        {"a refused model and a test file that cannot be opened", misplaced, kTest, {"absent.txt"}},
        {"a feature line printed as an error and a refused test file", kModel + "s 6 1.0\n", tabs, {"test.txt"}},
        {"a repeated feature key", kModel + "s_1_-1_y 6 -100.000000\ne_1_0 7 50.000000\n", kTest, {"test.txt"}},
        {"a weight that is not finite", kModel + "s_1_-1_w 6 inf\n", tabs, {"test.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files[2];
        mirel::testing::RunResult results[2];
        for (int progress = 0; progress < 2; ++progress) {
            Fixture f;
            f.dir.write("model.txt", c.model);
            f.dir.write("test.txt", c.test);
            std::vector<std::string> arguments = c.arguments;
            if (progress) arguments.insert(arguments.begin(), "--progress");
            results[progress] = f.run(arguments);
            for (const char* name : {"pred.txt", "dbg.txt"}) {
                files[progress].push_back(std::filesystem::exists(f.dir.file(name)) ? readFile(f.dir.file(name)) : "(none)");
            }
        }
        EXPECT_EQ(results[0].exitStatus, results[1].exitStatus);
        EXPECT_EQ(results[0].output, results[1].output);
        EXPECT_EQ(files[0], files[1]);
    }
}

// A test file beyond 64 MB is not held: read for its ids, then labelled a
// sequence at a time. With each option it streams, it prints, refuses and
// writes what holding it does (as a run showing progress still does).
TEST(ApplierRun, ALargeTestFileLabelledASequenceAtATimeChangesNothingPrinted) {
    // 10-token sequences of 1 kB lines: x y y x ... and a label new to the
    // model; in the middle one sequence of one token z among comments and
    // empty lines; at the end one token and lines after it.
    const std::string filler(1000, 'f');
    std::string sequence;
    for (int token = 0; token < 10; ++token) {
        sequence += std::string(token == 9 ? "C" : token % 3 == 0 ? "A" : "B") + " " + (token % 2 ? "y " : "x ") +
                    filler + "\n";
    }
    sequence += "\n";
    std::string test;
    std::size_t sequences = 0;
    for (; test.size() <= (std::size_t{64} << 20); ++sequences) {
        if (sequences == 3000) test += "# before\n\nA z\n# inside\n\n\n";
        test += sequence;
    }
    test += "A x\n\n# after the last sequence\n\n";
    // Under IOBES only a sequence of even length has a path through B-X and
    // E-X: the one-token sequence is refused. The weight of z overflows the
    // probabilities of its sequence.
    const std::string evenPaths = "#num_of_label:2\n**B-X 0\n**E-X 1\ne_0_0 0 0.500000\n";
    const std::string overflowing = kModel + "s_0_-1_z 6 1000.000000\n";
    struct Case {
        const char* name;
        std::string model;
        std::vector<std::string> arguments;
        int exitStatus = 0;
        std::vector<std::string> files = {"test.txt"};
    };
    const std::vector<Case> cases = {
        {"no option", kModel, {}},
        {"the chunk table, its scheme inferred", kModel, {"--chunks"}},
        {"a scheme's constraints and the chunk table", kModel, {"--scheme", "IOB1", "--chunks"}},
        {"a sequence the scheme allows no path", evenPaths, {"--scheme", "IOBES"}, 1},
        {"marginals", kModel, {"--marginals"}},
        {"all marginals under a scheme", kModel, {"--all-marginals", "--scheme", "IOB2"}},
        {"the n best paths with their marginals", kModel, {"--nbest", "3", "--marginals"}},
        {"probabilities that overflow", overflowing, {"--marginals"}, 1},
        {"the debug copy", kModel, {"-x", "dbg.txt"}},
        {"the debug copy, the n best paths and the chunk table", kModel, {"-x", "dbg.txt", "--nbest", "2", "--chunks"}},
        {"the debug copy of a refused run", evenPaths, {"-x", "dbg.txt", "--scheme", "IOBES"}, 1},
        {"a debug copy and predictions that cannot be written", kModel, {"-x", "/dev/full"}, 1,
         {"test.txt", "model.txt", "/dev/full"}},
        {"the same with marginals", kModel, {"-x", "/dev/full", "--marginals"}, 1,
         {"test.txt", "model.txt", "/dev/full"}},
        {"a model read whole from a pipe, the debug copy and the n best paths", kModel,
         {"-x", "dbg.txt", "--nbest", "2"}, 0, {"test.txt", "fifo"}},
    };
    Fixture f;
    f.dir.write("test.txt", test);
    ASSERT_EQ(::mkfifo(f.dir.file("fifo").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.dir.write("model.txt", c.model);
        mirel::testing::RunResult results[2];
        std::vector<std::string> files[2];
        for (int progress = 0; progress < 2; ++progress) {
            std::vector<std::string> arguments = c.arguments;
            if (progress) arguments.insert(arguments.begin(), "--progress");
            arguments.insert(arguments.end(), c.files.begin(), c.files.end());
            if (c.files.back() == "fifo") {
                arguments.insert(arguments.begin(), {"-c", "cat model.txt > fifo & exec timeout -s KILL 60 \"$0\" \"$@\"",
                                                     MIREL_TAG_BINARY});
            }
            for (const char* name : {"pred.txt", "dbg.txt"}) std::filesystem::remove(f.dir.file(name));
            results[progress] = f.run(arguments);
            for (const char* name : {"pred.txt", "dbg.txt"}) {
                files[progress].push_back(std::filesystem::exists(f.dir.file(name)) ? readFile(f.dir.file(name))
                                                                                    : "(none)");
            }
        }
        EXPECT_EQ(results[0].exitStatus, c.exitStatus);
        EXPECT_EQ(results[1].exitStatus, c.exitStatus);
        EXPECT_EQ(results[0].output, results[1].output);
        EXPECT_TRUE(files[0] == files[1]);
        if (c.arguments.empty()) {
            EXPECT_EQ(files[0][0].size(), sequences * 21 + 6);
        }
    }
}

// An output that cannot be created is refused before the model is read; one
// that fails while written is found at the end, and then neither the
// prediction file nor the debug copy is put in place.
TEST(ApplierRun, OutputFilesThatCannotBeWrittenAreReportedAndNoneIsPutInPlace) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;  // with the banner and Step 1 left out
    };
    const std::vector<Case> cases = {
        {{"-x", "dbg.txt", "test.txt", "model.txt", "missing/out.txt"}, "\nOpen prediction file failed!\n"},
        {{"-x", "missing/dbg.txt", "test.txt", "model.txt", "out.txt"},
         "\nCan not write debug file missing/dbg.txt\n"},
        {{"-x", "dbg.txt", "test.txt", "model.txt", "/dev/full"},
         runOutput("..", "", "..", kTable, "/dev/full", "Open prediction file failed!\n")
             .substr(banner().size() + kStep1.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[4]);
        Fixture f;
        auto result = f.run(c.arguments);
        EXPECT_EQ(result.exitStatus, 1);
        std::string expected = c.output;
        // At the end the run stops with the message, without the total time.
        if (expected.ends_with("\n\nTotal elapsed: Nseconds")) expected.resize(expected.size() - 24);
        EXPECT_EQ(result.output, banner() + kStep1 + expected);
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("dbg.txt")));
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("out.txt")));
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("missing")));
    }
}

}  // namespace
}  // namespace mirel
