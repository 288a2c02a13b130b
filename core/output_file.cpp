#include "core/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace mirel {

namespace {

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    struct stat target;
    bool exists = ::stat(path_.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        stream_ = std::fopen(path_.c_str(), "w");
        return;
    }
    // Through a symbolic link the file it names is replaced, not the link.
    renameTarget_ = path_;
    if (exists) {
        if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
            renameTarget_ = resolved;
            std::free(resolved);
        }
    }
    // A file the user may not write stays as it is, as it would when opened
    // for writing in place.
    if (exists && ::access(renameTarget_.c_str(), W_OK) != 0) return;
    std::string pattern = directoryOf(renameTarget_) + "/.mirel-XXXXXX";
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return;
    temporaryPath_ = pattern;
    if (exists) {
        // The replacement keeps the mode and, where allowed, the owner of
        // the file it replaces, so that a private file stays private.
        ::fchmod(descriptor, target.st_mode & 07777);
        if (::fchown(descriptor, target.st_uid, target.st_gid) != 0) {
            // Only root may give a file away; it stays the writer's.
        }
    } else {
        // The permissions a newly created file would get.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }
    stream_ = ::fdopen(descriptor, "w");
    if (!stream_) {
        ::close(descriptor);
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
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

bool OutputFile::commit() {
    if (!stream_) return false;
    bool ok = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (ok && !temporaryPath_.empty()) ok = ::fsync(::fileno(stream_)) == 0;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (temporaryPath_.empty()) return ok;
    if (ok) ok = std::rename(temporaryPath_.c_str(), renameTarget_.c_str()) == 0;
    if (ok) temporaryPath_.clear();
    return ok;
}

}  // namespace mirel
