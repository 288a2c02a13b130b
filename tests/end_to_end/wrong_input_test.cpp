// Wrong and damaged input, as a new user gives it: each run ends by itself
// with status 1 and a message naming the problem, changes no existing file
// and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel::testing {
namespace {

const std::string kModel =
    "#num_of_label:2\n**A 0\n**B 1\n"
    "e_0_0 0 0.500000\ne_0_1 1 -0.200000\ne_1_0 2 0.100000\ne_1_1 3 0.300000\n"
    "s_0_-1_x 4 1.000000\ns_1_-1_y 5 2.000000\n";
const std::string kData = "A x\nB y\nA y\n\nB x\nA x\nA x\n\n";

std::map<std::string, std::string> filesIn(const std::filesystem::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        files[name] = entry.is_regular_file() ? readFile(entry.path().string()) : "<not a regular file>";
    }
    return files;
}

struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string message;  // found in the standard output
};

void expectRefused(const Case& c, const ScratchDir& directory) {
    const auto before = filesIn(directory.path());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> arguments = {"-s", "KILL", "120", c.program};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = runProgram("/usr/bin/timeout", arguments, directory.path().string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(filesIn(directory.path()), before);
    EXPECT_LT(seconds, 30.0);
}

TEST(WrongInput, EveryRunThatWouldDestroyOrMisreadAFileIsRefused) {
    const std::string sameAs = " is the same file as the ";
    const std::vector<Case> cases = {
        {"model over the training file", MIREL_FIT_BINARY, {"tr.txt", "tr.txt"},
         "The model file tr.txt" + sameAs + "training file tr.txt"},
        {"model over the test file", MIREL_FIT_BINARY, {"-t", "te.txt", "tr.txt", "te.txt"},
         "The model file te.txt" + sameAs + "test file te.txt"},
        {"model over a link to the training file", MIREL_FIT_BINARY, {"tr.txt", "link"},
         "The model file link" + sameAs + "training file tr.txt"},
        {"dictionary and model one file", MIREL_FIT_BINARY, {"-d", "m.txt", "tr.txt", "m.txt"},
         "The dictionary file m.txt" + sameAs + "model file m.txt"},
        {"model named like the default dictionary", MIREL_FIT_BINARY, {"tr.txt", "dict.txt"},
         "The dictionary file dict.txt" + sameAs + "model file dict.txt"},
        {"predictions over the test file", MIREL_TAG_BINARY, {"te.txt", "model.txt", "te.txt"},
         "The prediction file te.txt" + sameAs + "test file te.txt"},
        {"predictions over the model", MIREL_TAG_BINARY, {"te.txt", "model.txt", "model.txt"},
         "The prediction file model.txt" + sameAs + "model file model.txt"},
        {"debug copy over the test file", MIREL_TAG_BINARY, {"-x", "te.txt", "te.txt", "model.txt", "p.txt"},
         "The debug file te.txt" + sameAs + "test file te.txt"},
        {"training file a directory", MIREL_FIT_BINARY, {"adir", "m.txt"}, "Can not open data file adir: Is a directory"},
        {"test file a directory", MIREL_FIT_BINARY, {"-t", "adir", "tr.txt", "m.txt"},
         "Can not open data file adir: Is a directory"},
        {"tagger's test file a directory", MIREL_TAG_BINARY, {"adir", "model.txt", "p.txt"},
         "Can not open data file adir: Is a directory"},
        {"model file a directory", MIREL_TAG_BINARY, {"te.txt", "adir", "p.txt"},
         "Can not open model file adir: Is a directory"},
        {"model directory missing", MIREL_FIT_BINARY, {"tr.txt", "nodir/m.txt"},
         "\tRunning with 2 threads\n\nCan not write model file nodir/m.txt\n"},
        {"debug directory missing", MIREL_TAG_BINARY, {"-x", "nodir/d.txt", "te.txt", "model.txt", "p.txt"},
         "Step 1. Parsing parameter...\nCan not write debug file nodir/d.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir directory;
        directory.write("tr.txt", kData);
        directory.write("te.txt", kData);
        directory.write("model.txt", kModel);
        directory.write("p.txt", "earlier predictions\n");
        std::filesystem::create_directory(directory.file("adir"));
        std::filesystem::create_symlink("tr.txt", directory.file("link"));
        expectRefused(c, directory);
    }
}

}  // namespace
}  // namespace mirel::testing
