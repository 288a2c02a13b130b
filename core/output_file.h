// A text file written so that a failed write never destroys what was there:
// a regular (or missing) target is written to a temporary file in the same
// directory and renamed over the target only once everything was written.
// A target that exists and is not a regular file (a device, a pipe) is
// written in place, since renaming over it would replace the device. The
// replacement of an existing file keeps its mode and owner, and a file the
// user may not write is not replaced.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mirel {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    const std::string& path() const { return path_; }
    void write(std::string_view text);
    void writeLine(std::string_view text);
    // Flushes, closes and puts the file in place; false when anything failed.
    bool commit();

private:
    std::string path_;
    std::string renameTarget_;   // the file the temporary file replaces
    std::string temporaryPath_;  // empty when writing in place
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
};

}  // namespace mirel
