// The replacement of an existing file must keep what protects it: its mode,
// and the user's right to write it at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/output_file.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

using testing::readFile;
using testing::ScratchDir;

mode_t modeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(OutputFile, ReplacingAFileKeepsItsMode) {
    for (mode_t mode : {0600, 0640, 0664, 0755}) {
        SCOPED_TRACE(mode);
        ScratchDir directory;
        const std::string path = directory.write("model.txt", "old\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        OutputFile file(path);
        file.writeLine("new");
        ASSERT_TRUE(file.finish() && file.place());
        EXPECT_EQ(readFile(path), "new\n");
        EXPECT_EQ(modeOf(path), mode);
    }
}

TEST(OutputFile, AWriteProtectedFileIsNotReplaced) {
    ScratchDir directory;
    const std::string path = directory.write("model.txt", "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    if (::access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "root may write any file";
    OutputFile file(path);
    EXPECT_FALSE(file.isOpen());
    file.writeLine("new");
    EXPECT_FALSE(file.finish());
    EXPECT_FALSE(OutputFile::canCreate(path));
    EXPECT_EQ(readFile(path), "old\n");
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace mirel
