#include "core/run_files.h"

#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <tuple>

#include "core/file_paths.h"
#include "core/output_file.h"
#include "core/program_exit.h"

namespace mirel {

namespace {

// What a path names: an existing file by device and inode, a file still to
// be created by its directory's device and inode and its name. Files that
// are not regular (devices, pipes) have none: writing to one never destroys
// another file, and /dev/null may well take two outputs.
using Identity = std::tuple<dev_t, ino_t, std::string>;

// `status` is the path's own status when stat succeeded, null otherwise.
std::optional<Identity> identityOf(const std::string& given, const struct stat* status) {
    if (status) {
        if (!S_ISREG(status->st_mode)) return std::nullopt;
        return Identity{status->st_dev, status->st_ino, ""};
    }
    // A link to a file not there yet names the file it would create.
    const std::string path = OutputFile::destinationOf(given);
    struct stat directoryStatus;
    if (::stat(directoryOf(path).c_str(), &directoryStatus) != 0) return std::nullopt;
    return Identity{directoryStatus.st_dev, directoryStatus.st_ino, fileNameOf(path)};
}

std::optional<Identity> identityOf(const std::string& path) {
    struct stat status;
    return identityOf(path, ::stat(path.c_str(), &status) == 0 ? &status : nullptr);
}

[[noreturn]] void refuse(const std::string& message, const std::string& path) {
    throw ProgramExit(message, path);
}

}  // namespace

const RunFile& RunFiles::output(const std::string& role) const {
    for (const RunFile& file : outputs) {
        if (file.role == role) return file;
    }
    throw std::logic_error("RunFiles: no output " + role);
}

void checkRunFiles(const RunFiles& files) {
    // One stat per input: a directory is refused, the others' identities kept.
    std::vector<std::pair<const RunFile*, Identity>> seen;
    for (const RunFile& input : files.inputs) {
        struct stat status;
        const bool exists = ::stat(input.path.c_str(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode)) refuse("\n" + input.failure + ": Is a directory\n", input.path);
        if (auto identity = identityOf(input.path, exists ? &status : nullptr)) seen.emplace_back(&input, *identity);
    }
    for (const RunFile& output : files.outputs) {
        const std::optional<Identity> identity = identityOf(output.path);
        if (!identity) continue;
        for (const auto& [other, otherIdentity] : seen) {
            if (otherIdentity != *identity) continue;
            refuse("\nThe " + output.role + " " + output.path + " is the same file as the " + other->role + " " +
                       other->path + ": the run stops before it writes over it.\n",
                   output.path);
        }
        seen.emplace_back(&output, *identity);
    }
    for (const RunFile& output : files.outputs) {
        if (!OutputFile::canCreate(output.path)) refuse("\n" + output.failure + "\n", output.path);
    }
}

}  // namespace mirel
