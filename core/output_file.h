// A text file written so that a failed write never destroys what was there:
// a regular (or missing) target is written to a temporary file in the same
// directory and renamed over the target only once everything was written.
// A target that exists and is not a regular file (a device, a pipe) is
// written in place, since renaming over it would replace the device. The
// replacement of an existing file keeps its mode and owner, and a file the
// user may not write is not replaced. While the temporary file exists, a
// SIGINT or SIGTERM removes it (core/interrupt.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/interrupt.h"

namespace mirel {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless placed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Whether `path` could be written now, checked without touching it: a
    // temporary file can be made beside a regular or missing target (and is
    // removed at once), a target in place may be written.
    static bool canCreate(const std::string& path);

    // Where an output of `path` goes when no file is there: `path` with its
    // symbolic links followed, the last of them naming a file not there yet.
    static std::string destinationOf(std::string path);

    bool isOpen() const { return stream_ != nullptr; }
    const std::string& path() const { return path_; }
    void write(std::string_view text);
    void writeLine(std::string_view text);
    // Flushes and closes the file (its data on disk); false when anything
    // failed. The target is not replaced yet.
    bool finish();
    // After a successful finish: renames the temporary file over the target.
    bool place();

private:
    std::string path_;
    std::string renameTarget_;   // the file the temporary file replaces
    std::string temporaryPath_;  // empty when writing in place
    std::unique_ptr<TemporaryPathGuard> guard_;
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace mirel
