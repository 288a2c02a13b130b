// A SIGINT or SIGTERM while outputs are being written removes their
// temporary files, leaves the files they were to replace as they were, and
// ends the process with the signal's usual status.
#include "core/interrupt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::readFile;
using testing::ScratchDir;

std::vector<std::string> namesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Interrupt, ASignalWhileWritingRemovesTheTemporaryFilesAndEndsTheRun) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ScratchDir directory;
        const std::string model = directory.write("model.txt", "earlier model\n");
        const std::string placed = directory.file("placed.txt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            installInterruptHandlers();
            OutputFile done(placed);
            done.writeLine("complete");
            if (!done.finish() || !done.place()) ::_exit(2);
            OutputFile first(model);
            OutputFile second(directory.file("new.txt"));
            first.writeLine("half a model");
            second.writeLine("half a dictionary");
            ::raise(signal);
            ::_exit(3);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(readFile(model), "earlier model\n");
        EXPECT_EQ(readFile(placed), "complete\n");
        EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"model.txt", "placed.txt"}));
    }
}

}  // namespace
}  // namespace mirel
