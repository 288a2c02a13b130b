// Training across ranks under mpirun: the model file, the dictionary and the
// console (timings masked) are those of one machine with all the workers;
// a rank that fails or dies ends every rank, with status 1 or the signal's,
// within bounded time and with the model file left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::maskTimings;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;

#ifdef MIREL_MPIRUN
#define SKIP_WITHOUT_MPI()
#else
#define SKIP_WITHOUT_MPI() GTEST_SKIP() << "Mirel_fit is built without MPI: no training across ranks to test"
#endif

const std::string kExamples = std::string(MIREL_SOURCE_DIR) + "/examples/";

// The first `sequences` sequences of examples/train.txt.
std::string slice(const std::string& path, std::size_t sequences) {
    testing::writeFile(path, testing::firstSequences(readFile(kExamples + "train.txt"), sequences));
    return path;
}

// mpirun with `ranks` processes of `program` (Mirel_fit unless given), with
// no run longer than two minutes. Leak reports of the MPI library at exit
// are not ours: the sanitizer build does not look for them here.
std::vector<std::string> mpirun(int ranks, const std::vector<std::string>& program) {
#ifdef MIREL_MPIRUN
    std::vector<std::string> command = {"120", MIREL_MPIRUN, "--oversubscribe", "--allow-run-as-root",
                                        "-x", "ASAN_OPTIONS=detect_leaks=0", "-np", std::to_string(ranks)};
    command.insert(command.end(), program.begin(), program.end());
    return command;
#else
    (void)ranks;
    return program;
#endif
}

struct Outputs {
    int status = -1;
    std::string console;
    std::string model;
    std::string dictionary;
};

Outputs train(int ranks, int workers, const std::vector<std::string>& options, const std::string& data) {
    ScratchDir dir;
    std::vector<std::string> arguments = {"-x", std::to_string(workers)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"-d", "dict.txt", data, "model.txt"});
    testing::RunResult result;
    if (ranks == 0) {
        result = runProgram(MIREL_FIT_BINARY, arguments, dir.path().string());
    } else {
        std::vector<std::string> program = {MIREL_FIT_BINARY};
        program.insert(program.end(), arguments.begin(), arguments.end());
        result = runProgram("/usr/bin/timeout", mpirun(ranks, program), dir.path().string());
    }
    return {result.exitStatus, maskTimings(result.output), readFile(dir.file("model.txt")),
            readFile(dir.file("dict.txt"))};
}

TEST(RanksTraining, OutputsAreThoseOfOneMachineWithEveryWorker) {
    SKIP_WITHOUT_MPI();
    ScratchDir data;
    const std::string small = slice(data.file("train.txt"), 150);
    const std::string tiny = slice(data.file("tiny.txt"), 3);
    const std::string test = kExamples + "test.txt";
    struct Row {
        int ranks;
        int workers;
        std::vector<std::string> options;
        std::string data;
    };
    const std::vector<std::string> plain = {"-i", "4", "-o", "1", "-j", "1", "-b", "0"};
    std::vector<Row> rows;
    for (int ranks : {1, 2, 3, 4}) {
        for (int workers : {1, 2}) rows.push_back({ranks, workers, plain, small});
    }
    // The default settings with a test file; OWL-QN; more workers than sequences.
    rows.push_back({3, 2, {"-i", "3", "-t", test}, small});
    rows.push_back({2, 2, {"-i", "4", "--l1", "0.5"}, small});
    rows.push_back({4, 2, {"-i", "3"}, tiny});
    for (const Row& row : rows) {
        std::string trace = "-np " + std::to_string(row.ranks) + " -x " + std::to_string(row.workers);
        for (const std::string& option : row.options) trace += " " + option;
        SCOPED_TRACE(trace);
        const Outputs one = train(0, row.ranks * row.workers, row.options, row.data);
        const Outputs across = train(row.ranks, row.workers, row.options, row.data);
        ASSERT_EQ(one.status, 0) << one.console;
        ASSERT_EQ(across.status, 0) << across.console;
        EXPECT_EQ(across.model, one.model);
        EXPECT_EQ(across.dictionary, one.dictionary);
        EXPECT_EQ(across.console, one.console);
    }
}

// Rank 1 runs `rankOne` (a shell command), the others `others`; the run
// must end on every rank within the time bound, not with status 0, and leave
// the model file as it was.
struct FailureCase {
    const char* name;
    std::string rankOne;
    std::string others;
    const char* message;  // printed once, or null
};

TEST(RanksTraining, AFailingOrKilledRankEndsEveryRank) {
    SKIP_WITHOUT_MPI();
    const std::string fit = MIREL_FIT_BINARY;
    const std::string training = fit + " -x 1 -i 100000 -p 0 " + kExamples + "train.txt model.txt";
    const std::string overflow = "exec " + fit + " -x 1 -i 3 -l 1e300 " + kExamples + "train.txt model.txt";
    const FailureCase cases[] = {
        {"unreadable input", "exec " + fit + " -x 1 -i 5 missing.txt model.txt", "exec " + training,
         "Can not open data file missing.txt"},
        {"killed mid-run", training + " & pid=$!; sleep 1; kill -9 $pid; wait $pid", "exec " + training, nullptr},
        // Every rank meets it in the same evaluation.
        {"log-likelihood overflows", overflow, overflow, "The log-likelihood is not a finite number"},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        testing::writeFile(dir.file("model.txt"), "the model of an earlier run\n");
        const std::string script =
            "if [ \"$OMPI_COMM_WORLD_RANK\" = 1 ]; then " + row.rankOne + "; else " + row.others + "; fi";
        const auto start = std::chrono::steady_clock::now();
        const auto result = runProgram("/usr/bin/timeout", mpirun(3, {"/bin/sh", "-c", script}), dir.path().string());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        EXPECT_NE(result.exitStatus, 0);
        EXPECT_NE(result.exitStatus, 124) << "the run did not end";
        EXPECT_LT(seconds.count(), 60);
        EXPECT_EQ(readFile(dir.file("model.txt")), "the model of an earlier run\n");
        if (row.message) {
            const std::size_t first = result.output.find(row.message);
            ASSERT_NE(first, std::string::npos) << result.output;
            EXPECT_EQ(result.output.find(row.message, first + 1), std::string::npos) << "printed more than once";
        }
    }
}

}  // namespace
}  // namespace mirel
