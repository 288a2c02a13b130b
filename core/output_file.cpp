#include "core/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/file_paths.h"

namespace mirel {

namespace {

// Where an output of `path` goes. `inPlace`: an existing non-regular file,
// written directly. Otherwise `renameTarget` is the file a temporary file
// replaces (through a symbolic link, the file it names) and `writable` says
// whether the user may replace it.
struct Target {
    bool exists = false;
    bool inPlace = false;
    bool writable = true;
    struct stat status {};
    std::string renameTarget;
};

Target targetOf(const std::string& path) {
    Target target;
    target.exists = ::stat(path.c_str(), &target.status) == 0;
    if (target.exists && !S_ISREG(target.status.st_mode)) {
        target.inPlace = true;
        return target;
    }
    target.renameTarget = target.exists ? path : OutputFile::destinationOf(path);
    if (target.exists) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target.renameTarget = resolved;
            std::free(resolved);
        }
        // A file the user may not write stays as it is, as it would when
        // opened for writing in place.
        target.writable = ::access(target.renameTarget.c_str(), W_OK) == 0;
    }
    return target;
}

// A new file beside `renameTarget`, created with `mode` less the umask as
// open applies it: the umask is never changed, which would race with files
// other threads of the process create. The name holds the process id and a
// count; O_EXCL makes it ours alone, and a name taken (left by an earlier
// process of that id) is passed over.
int makeTemporary(const std::string& renameTarget, mode_t mode, std::string& temporaryPath) {
    static std::atomic<std::uint64_t> made{0};
    const std::string stem = directoryOf(renameTarget) + "/.mirel-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temporaryPath = stem + std::to_string(made.fetch_add(1));
        const int descriptor = ::open(temporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0) return descriptor;
        if (errno != EEXIST) break;
    }
    temporaryPath.clear();
    return -1;
}

}  // namespace

// Opening the path for writing would create the file the last link names,
// so the output goes there and the links stay.
std::string OutputFile::destinationOf(std::string path) {
    for (int link = 0; link < 40; ++link) {
        char text[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof text) break;
        const std::string named(text, static_cast<std::size_t>(length));
        path = named.front() == '/' ? named : directoryOf(path) + "/" + named;
    }
    return path;
}

bool OutputFile::canCreate(const std::string& path) {
    const Target target = targetOf(path);
    if (target.inPlace) return ::access(path.c_str(), W_OK) == 0 && !S_ISDIR(target.status.st_mode);
    if (!target.writable) return false;
    // A signal waits until the probe is gone, so it cannot leave it behind.
    const InterruptsBlocked blocked;
    std::string probe;
    const int descriptor = makeTemporary(target.renameTarget, 0600, probe);
    if (descriptor < 0) return false;
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    const Target target = targetOf(path_);
    if (target.inPlace) {
        stream_ = std::fopen(path_.c_str(), "w");
        return;
    }
    renameTarget_ = target.renameTarget;
    if (!target.writable) return;
    // A new file gets the permissions any newly created file would get; a
    // replacement starts private and takes those of the file it replaces.
    int descriptor = -1;
    {
        // A signal waits until the new file's guard is in place, which then removes it.
        const InterruptsBlocked blocked;
        descriptor = makeTemporary(renameTarget_, target.exists ? 0600 : 0666, temporaryPath_);
        if (descriptor < 0) return;
        guard_ = std::make_unique<TemporaryPathGuard>(temporaryPath_);
    }
    if (target.exists) {
        // The replacement keeps the mode and, where allowed, the owner of
        // the file it replaces, so that a private file stays private.
        ::fchmod(descriptor, target.status.st_mode & 07777);
        if (::fchown(descriptor, target.status.st_uid, target.status.st_gid) != 0) {
            // Only root may give a file away; it stays the writer's.
        }
    }
    stream_ = ::fdopen(descriptor, "w");
    if (!stream_) {
        ::close(descriptor);
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        guard_.reset();
    }
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
}

void OutputFile::write(std::string_view text) {
    if (!stream_ || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
}

void OutputFile::writeLine(std::string_view text) {
    write(text);
    if (stream_ && std::fputc('\n', stream_) == EOF) failed_ = true;
}

bool OutputFile::finish() {
    if (!stream_) return false;
    bool ok = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (ok && !temporaryPath_.empty()) ok = ::fsync(::fileno(stream_)) == 0;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    finished_ = ok;
    return ok;
}

bool OutputFile::place() {
    if (!finished_) return false;
    if (temporaryPath_.empty()) return true;
    if (std::rename(temporaryPath_.c_str(), renameTarget_.c_str()) != 0) return false;
    temporaryPath_.clear();
    guard_.reset();
    return true;
}

}  // namespace mirel
