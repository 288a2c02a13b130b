// Every output file of both programs aimed at a place where it cannot be
// written: the run names the file, ends with status 1, puts none of its
// outputs in place, and leaves what was there before untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/applier_texts.h"
#include "tests/support/test_support.h"

namespace mirel::testing {
namespace {

const std::string& kModel = kTwoLabelModel;
const std::string& kData = kTwoLabelData;
const std::string kPrecious = "precious contents\n";

enum class Output { kModel, kDictionary, kPredictions, kDebugCopy };

struct OutputCase {
    const char* name;
    Output output;
};

const OutputCase kOutputs[] = {
    {"model file", Output::kModel},
    {"dictionary file", Output::kDictionary},
    {"prediction file", Output::kPredictions},
    {"debug copy", Output::kDebugCopy},
};

// Runs the program that writes `output` with that output at `target` and
// its other output at "other.txt" in the working directory.
RunResult runWithOutputAt(Output output, const std::string& target, const ScratchDir& directory) {
    directory.write("data.txt", kData);
    directory.write("model.txt", kModel);
    const std::string dir = directory.path().string();
    switch (output) {
        case Output::kModel:
            return runProgram(MIREL_FIT_BINARY, {"-d", "other.txt", "data.txt", target}, dir);
        case Output::kDictionary:
            return runProgram(MIREL_FIT_BINARY, {"-d", target, "data.txt", "other.txt"}, dir);
        case Output::kPredictions:
            return runProgram(MIREL_TAG_BINARY, {"-x", "other.txt", "data.txt", "model.txt", target}, dir);
        case Output::kDebugCopy:
            return runProgram(MIREL_TAG_BINARY, {"-x", target, "data.txt", "model.txt", "other.txt"}, dir);
    }
    return {};
}

std::string failureMessage(Output output, const std::string& target) {
    switch (output) {
        case Output::kModel:
            return "Can not write model file " + target + "\n";
        case Output::kDictionary:
            return "Can not write dictionary file " + target + "\n";
        case Output::kPredictions:
            return "Open prediction file failed!\n";
        case Output::kDebugCopy:
            return "Can not write debug file " + target + "\n";
    }
    return "";
}

void expectNoTemporaryFiles(const std::filesystem::path& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".mirel-")) << entry.path();
    }
}

void expectFailedRun(const RunResult& run, const std::string& message, const ScratchDir& directory) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    // The outputs are put in place together or not at all.
    EXPECT_FALSE(std::filesystem::exists(directory.file("other.txt")));
    expectNoTemporaryFiles(directory.path());
}

TEST(OutputFaults, EveryOutputBelowARegularFileOrOnAFullDevice) {
    for (const OutputCase& c : kOutputs) {
        SCOPED_TRACE(c.name);
        // The parent of the target is a file: creating it fails even for root.
        ScratchDir directory;
        directory.write("notadir", kPrecious);
        const std::string target = "notadir/out.txt";
        RunResult run = runWithOutputAt(c.output, target, directory);
        expectFailedRun(run, failureMessage(c.output, target), directory);
        EXPECT_EQ(readFile(directory.file("notadir")), kPrecious);
    }
    if (!std::filesystem::exists("/dev/full")) return;
    // The trainer's files and the prediction file on /dev/full are covered
    // with the trainer's and the applier's own runs.
    SCOPED_TRACE("debug copy on /dev/full");
    ScratchDir directory;
    RunResult run = runWithOutputAt(Output::kDebugCopy, "/dev/full", directory);
    expectFailedRun(run, failureMessage(Output::kDebugCopy, "/dev/full"), directory);
}

// Two ways to deny a write that root ignores: a directory without write
// permission, and an existing file without it in a writable directory.
TEST(OutputFaults, EveryOutputTheUserMayNotWrite) {
    for (bool lockFile : {false, true}) {
        for (const OutputCase& c : kOutputs) {
            SCOPED_TRACE(std::string(lockFile ? "locked file: " : "locked directory: ") + c.name);
            ScratchDir directory;
            std::filesystem::create_directory(directory.file("locked"));
            const std::string target = "locked/out.txt";
            directory.write(target, kPrecious);
            const std::string lockedPath = directory.file(lockFile ? target : "locked");
            ::chmod(lockedPath.c_str(), lockFile ? 0444 : 0555);
            if (::access(lockedPath.c_str(), W_OK) == 0) {
                GTEST_SKIP() << "permissions do not bind this user (root)";
            }
            RunResult run = runWithOutputAt(c.output, target, directory);
            expectFailedRun(run, failureMessage(c.output, target), directory);
            EXPECT_EQ(readFile(directory.file(target)), kPrecious);
            expectNoTemporaryFiles(directory.file("locked"));
        }
    }
}

}  // namespace
}  // namespace mirel::testing
