// The check of a run's files before any work: an output naming an input or
// another output (by any path to the same file) is refused, as are input
// directories and outputs that cannot be created; devices may take several
// outputs.
#include "core/run_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::ScratchDir;

// Each case is run in a fresh scratch directory holding the same set of files, so that no case
// sees what an earlier one did. The paths are listed in a RunFiles, checkRunFiles either returns
// or throws ProgramExit, and the text thrown is compared in full. The last lines of the loop then
// make sure that the check itself left the files as they were, whether it accepted the run or
// refused it.
TEST(RunFiles, RefusesOutputsThatWouldDestroyAFileOfTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> inputs;   // names in the scratch directory unless absolute
        std::vector<std::string> outputs;
        std::string message;  // "" when the files are accepted; {dir} is the scratch directory
    };
    // A refusal quotes both paths as the run gave them, not as they resolve, so "sub/../train.txt"
    // stays as it is in the message. Where two outputs clash, the later one is reported against
    // the earlier: out1 is the same file as out0.
    const std::vector<Case> cases = {
        {"distinct files", {"train.txt"}, {"model.txt", "dict.txt"}, ""},
        {"existing outputs are replaced", {"train.txt"}, {"old.txt", "dict.txt"}, ""},
        {"output is the input", {"train.txt"}, {"train.txt", "dict.txt"},
         "\nThe out0 {dir}/train.txt is the same file as the in0 {dir}/train.txt: the run stops before it "
         "writes over it.\n"},
        {"through a symbolic link", {"train.txt"}, {"model.txt", "link"},
         "\nThe out1 {dir}/link is the same file as the in0 {dir}/train.txt: the run stops before it writes "
         "over it.\n"},
        {"through a hard link", {"hard", "test.txt"}, {"train.txt", "dict.txt"},
         "\nThe out0 {dir}/train.txt is the same file as the in0 {dir}/hard: the run stops before it writes "
         "over it.\n"},
        {"through another path", {"train.txt"}, {"sub/../train.txt", "dict.txt"},
         "\nThe out0 {dir}/sub/../train.txt is the same file as the in0 {dir}/train.txt: the run stops before "
         "it writes over it.\n"},
        {"two outputs still to be created", {"train.txt"}, {"new.txt", "sub/../new.txt"},
         "\nThe out1 {dir}/sub/../new.txt is the same file as the out0 {dir}/new.txt: the run stops before it "
         "writes over it.\n"},
        {"through a link to a file still to be created", {"train.txt"}, {"new.txt", "dangling"},
         "\nThe out1 {dir}/dangling is the same file as the out0 {dir}/new.txt: the run stops before it "
         "writes over it.\n"},
        {"two existing outputs", {"train.txt"}, {"old.txt", "old.txt"},
         "\nThe out1 {dir}/old.txt is the same file as the out0 {dir}/old.txt: the run stops before it writes "
         "over it.\n"},
        {"a device takes two outputs", {"train.txt"}, {"/dev/null", "/dev/null"}, ""},
        {"input directory", {"train.txt", "sub"}, {"model.txt"}, "\ncannot in1: Is a directory\n"},
        {"output directory missing", {"train.txt"}, {"model.txt", "missing/dict.txt"}, "\ncannot out1\n"},
        {"output is a directory", {"train.txt"}, {"sub"}, "\ncannot out0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir directory;
        const std::string dir = directory.path().string();
        directory.write("train.txt", "A x\n");
        directory.write("test.txt", "A x\n");
        // An accepted run may name this file as an output, and its text shows afterwards whether
        // the check already emptied it.
        directory.write("old.txt", "earlier\n");
        std::filesystem::create_directory(directory.file("sub"));
        // A relative target is resolved from the link's own directory, so both links point into
        // the scratch directory whatever the working directory of the test is.
        std::filesystem::create_symlink("train.txt", directory.file("link"));
        // new.txt is not created here, so the link leads nowhere yet. Both it and an output
        // new.txt would create the same file, which the check must find without a file to look at.
        std::filesystem::create_symlink("new.txt", directory.file("dangling"));
        // A hard link has a path of its own that resolves to itself, so comparing resolved paths
        // cannot show that it is train.txt; the files themselves have to be compared.
        std::filesystem::create_hard_link(directory.file("train.txt"), directory.file("hard"));
        auto place = [&](const std::string& name) { return name[0] == '/' ? name : directory.file(name); };
        RunFiles files;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            // The position becomes part of the role and of the failure text, so the expected
            // messages tell which file was refused: the second input is "in1" and fails with
            // "cannot in1".
            files.inputs.push_back({"in" + std::to_string(i), place(c.inputs[i]), "cannot in" + std::to_string(i)});
        }
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            files.outputs.push_back(
                {"out" + std::to_string(i), place(c.outputs[i]), "cannot out" + std::to_string(i)});
        }
        std::string expected = c.message;
        // A message may hold the placeholder twice, once for each path, so the search is repeated
        // until none is left; 5 is the length of "{dir}".
        for (auto at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}")) {
            expected.replace(at, 5, dir);
        }
        // Stays empty when nothing is thrown, which is what the accepted cases expect.
        std::string message;
        try {
            checkRunFiles(files);
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.exitStatus(), 1);
            message = exit.what();
        }
        EXPECT_EQ(message, expected);
        EXPECT_EQ(testing::readFile(directory.file("train.txt")), "A x\n");
        EXPECT_EQ(testing::readFile(directory.file("old.txt")), "earlier\n");
        // No entry with this prefix may be left in the scratch directory after the check, be the
        // run accepted or refused.
        for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".mirel-")) << entry.path();
        }
        // model.txt is an output in accepted and in refused cases; even when it could be created,
        // it must not exist once the check is over.
        EXPECT_FALSE(std::filesystem::exists(directory.file("model.txt")));
    }
}

}  // namespace
}  // namespace mirel
