// The replacement of an existing file must keep what protects it: its mode,
// and the user's right to write it at all; a new file gets the permissions
// the umask gives, and writing one never changes the umask the other threads
// of the process create their files with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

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

TEST(OutputFile, ALinkToAFileNotThereYetStaysALinkAndTheFileItNamesIsWritten) {
    ScratchDir directory;
    std::filesystem::create_directory(directory.path() / "models");
    // model.txt -> models/latest.txt -> run1.txt (relative to models/), not there yet.
    const std::string link = directory.file("model.txt");
    std::filesystem::create_symlink("models/latest.txt", link);
    std::filesystem::create_symlink("run1.txt", directory.path() / "models" / "latest.txt");
    ASSERT_TRUE(OutputFile::canCreate(link));
    OutputFile file(link);
    file.writeLine("new");
    ASSERT_TRUE(file.finish() && file.place());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(directory.path() / "models" / "latest.txt"));
    EXPECT_EQ(readFile(directory.file("models/run1.txt")), "new\n");
    EXPECT_EQ(readFile(link), "new\n");
}

// Sets the process's umask while it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

TEST(OutputFile, ANewFileGetsThePermissionsTheUmaskGives) {
    for (mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        ScratchDir directory;
        const std::string path = directory.file("model.txt");
        OutputFile file(path);
        file.writeLine("new");
        ASSERT_TRUE(file.finish() && file.place());
        EXPECT_EQ(modeOf(path), 0666u & ~mask);
    }
}

TEST(OutputFile, WritingFilesLeavesTheUmaskOfOtherThreadsAlone) {
    const Umask umask(022);
    ScratchDir directory;
    std::atomic<bool> done{false};
    std::atomic<int> created{0};
    std::atomic<int> worldWritable{0};
    // Other threads of the process create their own files meanwhile.
    auto createFiles = [&](const std::string& path) {
        while (!done.load()) {
            const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (descriptor < 0) continue;
            struct stat status;
            if (::fstat(descriptor, &status) == 0 && (status.st_mode & 0777) != 0644) ++worldWritable;
            ++created;
            ::close(descriptor);
            ::unlink(path.c_str());
        }
    };
    std::thread first(createFiles, directory.file("first.txt"));
    std::thread second(createFiles, directory.file("second.txt"));
    const std::string path = directory.file("model.txt");
    for (int i = 0; i < 30000 && worldWritable.load() == 0; ++i) {
        // An output that is never finished: its temporary file goes again.
        OutputFile file(path);
    }
    done = true;
    first.join();
    second.join();
    EXPECT_GT(created.load(), 0);
    EXPECT_EQ(worldWritable.load(), 0) << "of " << created.load() << " files";
}

}  // namespace
}  // namespace mirel
