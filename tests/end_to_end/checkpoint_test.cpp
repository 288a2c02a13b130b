// Trainings that survive: a run resumed from a checkpoint ends exactly as the
// uninterrupted run, damaged or foreign checkpoints are refused, a signal
// stops the training with its model written, and a warm start from a model
// reaches the optimum sooner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "trainer/word_hash.h"

namespace mirel {
namespace {

using testing::ScratchDir;
using testing::maskTimings;
using testing::readFile;
using testing::runProgram;
using testing::writeFile;

const std::string kExamples = std::string(MIREL_SOURCE_DIR) + "/examples/";

// The first `sentences` sentences of a bundled file.
std::string slice(const std::string& name, int sentences) {
    return testing::firstSequences(readFile(kExamples + name), static_cast<std::size_t>(sentences));
}

std::string trainingSlice(int sentences) { return slice("train.txt", sentences); }

std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The console of a run whose first `cycles` cycles are replaced by the
// resumed run's line: everything from the first cycle's report up to the
// report of cycle cycles + 1 (or the end of training).
std::string withCyclesResumed(const std::string& console, int cycles, const std::string& checkpoint) {
    const std::size_t first = console.find("\nIteration: 1\n");
    std::size_t next = console.find("\nIteration: " + std::to_string(cycles + 1) + "\n");
    if (next == std::string::npos) next = console.find("\nThe training process elapsed");
    if (first == std::string::npos || next == std::string::npos) return "cycles not found in\n" + console;
    return console.substr(0, first) + "\nResumed from checkpoint " + checkpoint + " after cycle " +
           std::to_string(cycles) + "\n" + console.substr(next);
}

// The checkpoint `file` with header word `word` set to `value` and the
// header's checksum made to match again: damage the checksums can not show.
std::string withHeaderWord(std::string file, std::size_t word, std::int64_t value) {
    auto wordAt = [&file](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, file.data() + at * 8, 8);
        return w;
    };
    std::memcpy(file.data() + word * 8, &value, 8);
    const std::size_t checksumAt = 12 + wordAt(11);
    trainer::WordHash hash;
    for (std::size_t at = 0; at < checksumAt; ++at) hash.add(wordAt(at));
    const std::uint64_t checksum = hash.value();
    std::memcpy(file.data() + checksumAt * 8, &checksum, 8);
    return file;
}

std::vector<std::string> leftoverTemporaryFiles(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".mirel-", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(CheckpointTest, ResumedRunsEndAsTheUninterruptedRun) {
    constexpr int kCycles = 12;
    // The order of the gradient's sums depends on the number of threads, so
    // a checkpoint resumes runs with the -x of the run that wrote it.
    // --l1 trains with OWL-QN, whose state the checkpoint holds instead.
    // With --best-model the best held-out score so far is kept: cycle 2
    // scores below cycle 1 and must not be taken for a best.
    const std::vector<std::vector<std::string>> cases = {
        {"-x", "1", "-o", "2"},
        {"-x", "4", "-o", "2"},
        {"-x", "1", "-o", "1"},
        {"-x", "4", "-o", "1"},
        {"-x", "4", "-o", "2", "--l1", "5"},
        {"-x", "2", "-o", "2", "-t", "../test.txt", "--best-model", "best.txt"}};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const std::vector<std::string>& options = cases[c];
        ScratchDir dir;
        dir.write("train.txt", trainingSlice(150));
        dir.write("test.txt", slice("test.txt", 25));
        const std::vector<std::string> common =
            with(options, {"-i", std::to_string(kCycles), "--checkpoint", "ck.bin", "--checkpoint-every", "1"});
        std::filesystem::create_directory(dir.path() / "full");
        const auto full = runProgram(MIREL_FIT_BINARY, with(common, {"../train.txt", "m.txt"}), dir.file("full"));
        ASSERT_EQ(full.exitStatus, 0) << full.output;

        // Cycles 2 (L-BFGS) and 3 (OWL-QN) end inside a line search, between
        // two of its evaluations; after cycle 12 no cycle is left to run.
        for (int k : {1, 2, 3, 5, kCycles}) {
            const std::string name = "case" + std::to_string(c) + "-k" + std::to_string(k);
            const std::string writer = dir.file("writer" + name);
            const std::string resumed = dir.file("resumed" + name);
            std::filesystem::create_directory(writer);
            std::filesystem::create_directory(resumed);
            const auto first = runProgram(
                MIREL_FIT_BINARY,
                with(options, {"-i", std::to_string(k), "--checkpoint", "ck.bin",
                                 "--checkpoint-every", std::to_string(k), "../train.txt", "m.txt"}),
                writer);
            ASSERT_EQ(first.exitStatus, 0) << first.output;
            std::filesystem::copy_file(writer + "/ck.bin", resumed + "/start.bin");
            const auto second = runProgram(
                MIREL_FIT_BINARY,
                with(common, {"--resume", "start.bin", "../train.txt", "m.txt"}),
                resumed);
            ASSERT_EQ(second.exitStatus, 0) << second.output;
            EXPECT_EQ(maskTimings(second.output), withCyclesResumed(maskTimings(full.output), k, "start.bin"))
                << name;
            for (const char* file : {"m.txt", "dict.txt"}) {
                EXPECT_TRUE(readFile(resumed + "/" + file) == readFile(dir.file("full/") + file))
                    << name << " " << file;
            }
            // The last checkpoint is that of the uninterrupted run, bit for bit.
            if (k < kCycles) {
                EXPECT_TRUE(readFile(resumed + "/ck.bin") == readFile(dir.file("full/ck.bin"))) << name;
            }
        }
    }
}

TEST(CheckpointTest, DamagedOrForeignCheckpointsAreRefusedAndNothingIsWritten) {
    ScratchDir dir;
    dir.write("train.txt", trainingSlice(40));
    dir.write("other.txt", trainingSlice(41));
    const std::vector<std::string> options = {"-x", "1", "-i", "3"};
    const auto writer =
        runProgram(MIREL_FIT_BINARY, with(options, {"--checkpoint", "ck.bin", "train.txt", "m.txt"}),
                   dir.path().string());
    ASSERT_EQ(writer.exitStatus, 0) << writer.output;
    // Checkpoints are written after every 10th cycle and after the last.
    ASSERT_NE(writer.output.find("Checkpoint after cycle 3 written to ck.bin\n"), std::string::npos)
        << writer.output;
    const std::string good = readFile(dir.file("ck.bin"));

    struct Case {
        std::string name;
        std::string content;
        std::vector<std::string> options;
        std::string trainFile;
        std::string reason;
    };
    std::vector<Case> cases;
    for (int tenth = 0; tenth < 10; ++tenth) {
        const std::size_t length = good.size() * tenth / 10;
        cases.push_back({"truncated to " + std::to_string(length), good.substr(0, length), options,
                         "train.txt",
                         length < 16 ? "it is not a checkpoint file" : "it is damaged"});
    }
    cases.push_back({"one byte short", good.substr(0, good.size() - 1), options, "train.txt", "it is damaged"});
    cases.push_back({"one byte more", good + "x", options, "train.txt", "it is damaged"});
    for (std::size_t at : {std::size_t{20}, std::size_t{100}, good.size() / 2, good.size() - 3}) {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        cases.push_back({"byte " + std::to_string(at) + " flipped", flipped, options, "train.txt",
                         "it is damaged (the checksum of its"});
    }
    // The L-BFGS state's correction pair (word 19) indexes the work array.
    for (std::int64_t slot : {std::int64_t{-1}, std::int64_t{1000}}) {
        cases.push_back({"correction pair " + std::to_string(slot) + ", checksums intact", withHeaderWord(good, 19, slot),
                         options, "train.txt", "it is damaged (its minimiser state does not fit)"});
    }
    std::string otherVersion = good;
    otherVersion[8] = 2;
    cases.push_back({"another version", otherVersion, options, "train.txt",
                     "it is of format version 2, this program reads version 1"});
    cases.push_back({"a model file", readFile(dir.file("m.txt")), options, "train.txt", "it is not a checkpoint file"});
    cases.push_back({"other data", good, options, "other.txt", "it was written by a run with other training data, features, options or threads"});
    for (const auto& option : std::vector<std::vector<std::string>>{{"-v", "50"}, {"-o", "1"}, {"-m", "5"},
                                                                    {"-f", "2"}, {"-b", "0"}, {"-l", "0.1"},
                                                                    {"-x", "2"}, {"--l1", "0.5"}}) {
        cases.push_back({"other option " + option[0], good, with(options, option), "train.txt",
                         "it was written by a run with other training data, features, options or threads"});
    }

    for (const Case& c : cases) {
        ScratchDir run;
        run.write("train.txt", readFile(dir.file(c.trainFile)));
        run.write("resume.bin", c.content);
        run.write("m.txt", "precious model\n");
        run.write("dict.txt", "precious dictionary\n");
        run.write("ck.bin", "precious checkpoint\n");
        const auto result = runProgram(
            MIREL_FIT_BINARY, with(c.options, {"--resume", "resume.bin", "--checkpoint", "ck.bin", "train.txt", "m.txt"}),
            run.path().string());
        EXPECT_EQ(result.exitStatus, 1) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find("\nCan not resume from checkpoint file resume.bin: " + c.reason),
                  std::string::npos)
            << c.name << "\n" << result.output;
        EXPECT_EQ(result.output.find("\nIteration: "), std::string::npos) << c.name;
        // What the header shows is refused before the data are read.
        const bool early = c.reason.find("not a checkpoint") != std::string::npos ||
                           c.reason.find("format version") != std::string::npos ||
                           result.output.find("its header") != std::string::npos;
        EXPECT_EQ(result.output.find("Step 2.") == std::string::npos, early) << c.name << "\n" << result.output;
        EXPECT_EQ(readFile(run.file("m.txt")), "precious model\n") << c.name;
        EXPECT_EQ(readFile(run.file("dict.txt")), "precious dictionary\n") << c.name;
        EXPECT_EQ(readFile(run.file("ck.bin")), "precious checkpoint\n") << c.name;
        EXPECT_TRUE(leftoverTemporaryFiles(run).empty()) << c.name;
    }
}

TEST(CheckpointTest, OptionsAreCheckedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--checkpoint-every", "0", "train.txt"}, "\n--checkpoint-every needs a positive number of cycles, not '0'.\n"},
        {{"--checkpoint-every=x", "train.txt"}, "not 'x'"},
        {{"--checkpoint-every", "5x", "train.txt"}, "\n--checkpoint-every needs a positive number of cycles, not '5x'.\n"},
        {{"--resume", "a.bin", "--init", "m.txt", "train.txt"}, "\n--resume and --init can not be used together"},
        {{"--resume", "missing.bin", "train.txt"},
         "\nCan not resume from checkpoint file missing.bin: it can not be opened.\nNothing was written.\n"},
        {{"--init", "missing.txt", "train.txt"}, "\nCan not open model file missing.txt given to --init\n"},
        {{"--init", "train.txt", "train.txt"}, "given to --init: line 1 is not a line of a model file\n"},
        {{"--init", "empty.txt", "train.txt"}, "\nModel file empty.txt given to --init is empty\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("train.txt", "A x\nB y\n\n");
        dir.write("model.txt", "precious model\n");
        dir.write("empty.txt", "");
        const auto result = runProgram(MIREL_FIT_BINARY, c.arguments, dir.path().string());
        EXPECT_EQ(result.exitStatus, 1) << c.arguments[0];
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments[0] << "\n" << result.output;
        EXPECT_EQ(readFile(dir.file("model.txt")), "precious model\n") << c.arguments[0];
        EXPECT_FALSE(std::filesystem::exists(dir.file("dict.txt"))) << c.arguments[0];
    }
}

// A Mirel_fit run in the background, its standard output in a file.
class BackgroundRun {
public:
    BackgroundRun(const std::vector<std::string>& arguments, const std::string& workingDir)
        : output_(workingDir + "/console.txt") {
        writeFile(output_, "");
        pid_ = fork();
        if (pid_ == 0) {
            const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(workingDir.c_str()) != 0) _exit(126);
            // Whatever the test runner ignores, the program gets the default dispositions.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            std::vector<char*> argv{const_cast<char*>(MIREL_FIT_BINARY)};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(MIREL_FIT_BINARY, argv.data());
            _exit(127);
        }
    }
    ~BackgroundRun() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Waits until the console shows `text`; false after 60 s or when the run ended.
    bool waitFor(const std::string& text) const {
        for (int i = 0; i < 6000; ++i) {
            if (readFile(output_).find(text) != std::string::npos) return true;
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void signal(int number) const { ::kill(pid_, number); }
    // The wait status once the run has ended.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }
    std::string console() const { return readFile(output_); }

private:
    std::string output_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

TEST(CheckpointTest, ASignalEndsTheTrainingAfterItsCycleWithTheModelWritten) {
    struct Case {
        int signal;
        const char* name;
        int status;
    };
    for (const Case& c : {Case{SIGINT, "SIGINT", 130}, Case{SIGTERM, "SIGTERM", 143}}) {
        ScratchDir dir;
        const std::vector<std::string> options = {"-x", "2", "-p", "0", "-t", kExamples + "test.txt"};
        BackgroundRun run(with(options, {"-i", "100000", "--checkpoint", "ck.bin", "--checkpoint-every", "1000",
                                         kExamples + "train.txt", "m.txt"}),
                          dir.path().string());
        ASSERT_TRUE(run.waitFor("Iteration: 4\n")) << run.console();
        run.signal(c.signal);
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.name << "\n" << run.console();
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;

        std::smatch stopped;
        const std::string console = run.console();
        ASSERT_TRUE(std::regex_search(console, stopped,
                                      std::regex("\nTraining interrupted by " + std::string(c.name) +
                                                 " after cycle ([0-9]+)\n\nThe training process elapsed")))
            << console;
        const std::string cycles = stopped[1].str();
        EXPECT_NE(console.find("Checkpoint after cycle " + cycles + " written to ck.bin\n"), std::string::npos);
        EXPECT_NE(console.find("\nStep 4. Writing trained model to file 'm.txt'...\n"), std::string::npos);

        // The model is the one a run of as many cycles writes, and it tags.
        std::filesystem::create_directory(dir.path() / "limit");
        ASSERT_EQ(runProgram(MIREL_FIT_BINARY, with(options, {"-i", cycles, kExamples + "train.txt", "m.txt"}),
                             dir.file("limit"))
                      .exitStatus,
                  0);
        EXPECT_TRUE(readFile(dir.file("m.txt")) == readFile(dir.file("limit/m.txt"))) << c.name;
        EXPECT_TRUE(readFile(dir.file("dict.txt")) == readFile(dir.file("limit/dict.txt"))) << c.name;
        const auto tag = runProgram(MIREL_TAG_BINARY, {kExamples + "test.txt", "m.txt", "pred.txt"}, dir.path().string());
        EXPECT_EQ(tag.exitStatus, 0) << tag.output;

        // The checkpoint of the interrupted cycle resumes like any other.
        std::filesystem::create_directory(dir.path() / "longer");
        std::filesystem::create_directory(dir.path() / "resumed");
        const std::string more = std::to_string(std::stoi(cycles) + 3);
        ASSERT_EQ(runProgram(MIREL_FIT_BINARY, with(options, {"-i", more, kExamples + "train.txt", "m.txt"}),
                             dir.file("longer"))
                      .exitStatus,
                  0);
        ASSERT_EQ(runProgram(MIREL_FIT_BINARY,
                             with(options, {"-i", more, "--resume", "../ck.bin", kExamples + "train.txt", "m.txt"}),
                             dir.file("resumed"))
                      .exitStatus,
                  0);
        EXPECT_TRUE(readFile(dir.file("longer/m.txt")) == readFile(dir.file("resumed/m.txt"))) << c.name;
    }
}

TEST(CheckpointTest, ASecondSignalEndsTheRunAtOnceAndReplacesNoOutput) {
    ScratchDir dir;
    dir.write("m.txt", "previous model\n");
    dir.write("dict.txt", "previous dictionary\n");
    dir.write("ck.bin", "previous checkpoint\n");
    BackgroundRun run({"-x", "2", "-p", "0", "-i", "100000", "--checkpoint", "ck.bin", "--checkpoint-every", "1000",
                       kExamples + "train.txt", "m.txt"},
                      dir.path().string());
    ASSERT_TRUE(run.waitFor("Iteration: 3\n")) << run.console();
    // Two different signals, since a second one of the same kind sent before
    // the first was delivered would merge with it. Only the main thread takes
    // them, the lower-numbered SIGINT first when both are pending: SIGTERM,
    // the second, ends the run.
    run.signal(SIGINT);
    run.signal(SIGTERM);
    const int status = run.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << run.console();
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(readFile(dir.file("m.txt")), "previous model\n");
    EXPECT_EQ(readFile(dir.file("dict.txt")), "previous dictionary\n");
    EXPECT_EQ(readFile(dir.file("ck.bin")), "previous checkpoint\n");
    EXPECT_TRUE(leftoverTemporaryFiles(dir).empty());
}

// The model written to a named pipe: the run writes it while the test holds
// it back, so a signal is sure to come in the middle of the write. The first
// signal lets both outputs be written and ends with its status; a second
// one ends the run at once, the dictionary left as it was.
TEST(CheckpointTest, ASignalWhileTheOutputsAreWrittenLetsThemBeWrittenUnlessASecondFollows) {
    struct Case {
        std::vector<int> signals;
        bool written;
    };
    const std::vector<std::string> options = {"-x", "2", "-i", "2", kExamples + "train.txt", "m.txt"};
    ScratchDir reference;
    ASSERT_EQ(runProgram(MIREL_FIT_BINARY, options, reference.path().string()).exitStatus, 0);
    const std::string model = readFile(reference.file("m.txt"));
    // Larger than a pipe holds: the write waits for the reader.
    ASSERT_GT(model.size(), 1u << 20);
    for (const Case& c : {Case{{SIGINT}, true}, Case{{SIGTERM}, true}, Case{{SIGINT, SIGTERM}, false}}) {
        SCOPED_TRACE(c.signals.size());
        ScratchDir dir;
        dir.write("dict.txt", "previous dictionary\n");
        ASSERT_EQ(::mkfifo(dir.file("m.txt").c_str(), 0644), 0);
        // Opened before the run, so that the run's open does not wait.
        const int pipe = ::open(dir.file("m.txt").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(pipe, 0);
        BackgroundRun run(options, dir.path().string());
        pollfd ready{pipe, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 120000), 1) << run.console();
        for (int signal : c.signals) run.signal(signal);
        std::string received;
        char buffer[65536];
        for (;;) {
            ready.revents = 0;
            if (::poll(&ready, 1, 120000) != 1) break;
            const ssize_t got = ::read(pipe, buffer, sizeof buffer);
            if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
            if (got == 0 || (got < 0 && errno != EAGAIN)) break;
        }
        ::close(pipe);
        const int status = run.wait();
        if (c.written) {
            ASSERT_TRUE(WIFEXITED(status)) << run.console();
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signals[0]);
            EXPECT_TRUE(received == model);
            EXPECT_TRUE(readFile(dir.file("dict.txt")) == readFile(reference.file("dict.txt")));
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << run.console();
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            EXPECT_LT(received.size(), model.size());
            EXPECT_EQ(readFile(dir.file("dict.txt")), "previous dictionary\n");
        }
        EXPECT_TRUE(leftoverTemporaryFiles(dir).empty());
    }
}

struct Fit {
    testing::RunResult run;
    int evaluations = 0;
    std::string lastLogLikelihood;
};

Fit fit(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    Fit result;
    result.run = runProgram(MIREL_FIT_BINARY, arguments, dir.path().string());
    const std::string& out = result.run.output;
    for (std::size_t at = out.find("\nIteration: "); at != std::string::npos; at = out.find("\nIteration: ", at + 1)) {
        ++result.evaluations;
    }
    const std::size_t last = out.rfind("Log-likelihood=");
    if (last != std::string::npos) result.lastLogLikelihood = out.substr(last, out.find(' ', last) - last);
    return result;
}

TEST(CheckpointTest, AWarmStartFromHalfTheDataReachesTheSameOptimumSooner) {
    ScratchDir dir;
    dir.write("half.txt", trainingSlice(150));
    dir.write("all.txt", trainingSlice(300));
    const std::vector<std::string> converge = {"-x", "2", "-p", "0", "-i", "1000", "-e", "1e-5"};
    ASSERT_EQ(fit(dir, with(converge, {"half.txt", "half-model.txt"})).run.exitStatus, 0);
    const Fit cold = fit(dir, with(converge, {"all.txt", "cold.txt"}));
    const Fit warm = fit(dir, with(converge, {"--init", "half-model.txt", "all.txt", "warm.txt"}));
    ASSERT_EQ(cold.run.exitStatus, 0);
    ASSERT_EQ(warm.run.exitStatus, 0);
    // Both converged, well before the cycle limit.
    EXPECT_LT(cold.evaluations, 900);
    EXPECT_FALSE(cold.lastLogLikelihood.empty());
    EXPECT_EQ(warm.lastLogLikelihood, cold.lastLogLikelihood);
    EXPECT_LT(warm.evaluations, cold.evaluations);
}

// The weights a model gives, by label names and predicate.
std::vector<std::string> weightsByName(const std::string& model) {
    std::istringstream lines(model);
    std::string line;
    std::vector<std::string> names;
    std::vector<std::string> result;
    while (std::getline(lines, line)) {
        if (line.rfind("**", 0) == 0) {
            const std::size_t space = line.rfind(' ');
            const std::size_t id = std::stoul(line.substr(space + 1));
            if (names.size() <= id) names.resize(id + 1);
            names[id] = line.substr(2, space - 2);
            continue;
        }
        std::smatch key;
        if (!std::regex_match(line, key, std::regex("([es])_(-?[0-9]+)_(-?[0-9]+)_?(\\S*) [0-9]+ (\\S+)"))) continue;
        auto name = [&names](const std::string& id) { return id == "-1" ? std::string("-") : names.at(std::stoul(id)); };
        result.push_back(key[1].str() + " " + name(key[2].str()) + " " + name(key[3].str()) + " " + key[4].str() +
                         " " + key[5].str());
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST(CheckpointTest, InitialWeightsAreMatchedByKeyWithLabelsByName) {
    ScratchDir dir;
    // With -j 1 the predicates starting with "B" give bigram state features too.
    const std::string data = "B w=the Bp=DT\nI w=dog Bp=NN\nO w=barks\n\nB w=a Bp=DT\nI w=cat Bp=NN\nO w=sleeps\n\n";
    dir.write("first.txt", data);
    // Labels met in another order, and one sentence with new features.
    dir.write("second.txt", "O w=now\nB w=the Bp=DT\nI w=bird Bp=NN\n\n" + data);
    ASSERT_EQ(fit(dir, {"-j", "1", "-i", "5", "first.txt", "first-model.txt"}).run.exitStatus, 0);
    ASSERT_NE(readFile(dir.file("first-model.txt")).find("\ns_1_0_Bp=NN "), std::string::npos);
    // A first-cycle threshold stop writes the initial weights.
    const Fit started =
        fit(dir, {"-j", "1", "--init", "first-model.txt", "-l", "0.5", "-p", "1e9", "second.txt", "m.txt"});
    ASSERT_EQ(started.run.exitStatus, 0) << started.run.output;

    const std::vector<std::string> before = weightsByName(readFile(dir.file("first-model.txt")));
    const std::vector<std::string> after = weightsByName(readFile(dir.file("m.txt")));
    std::vector<std::string> fresh;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(fresh));
    // Every feature of the first model kept its weight; the others start at -l.
    EXPECT_EQ(after.size(), before.size() + fresh.size());
    ASSERT_FALSE(fresh.empty());
    for (const std::string& feature : fresh) EXPECT_EQ(feature.substr(feature.rfind(' ')), " 0.500000") << feature;
    EXPECT_NE(started.run.output.find("Starting from the weights of first-model.txt: " +
                                      std::to_string(before.size()) + " of " + std::to_string(after.size()) +
                                      " features found in it"),
              std::string::npos)
        << started.run.output;
}

}  // namespace
}  // namespace mirel
