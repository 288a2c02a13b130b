// The one way a run ends early: thrown where the problem is found, caught
// once in main (guardedMain), which prints the message (if any) and returns
// the status. A problem with a file carries the file's path and, when it
// lies on one line, that line's number.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace mirel {

class ProgramExit : public std::runtime_error {
public:
    // `message` is printed by main before it exits; leave it empty when
    // nothing is left to print (the usage text, say, was printed already).
    explicit ProgramExit(int exitStatus, const std::string& message = "")
        : std::runtime_error(message), exitStatus_(exitStatus) {}

    // A problem with file `path` (on line `line`, counted from 1; 0 when it
    // is not on one line): exit status 1, `message` the whole text printed.
    ProgramExit(const std::string& message, std::string path, std::int64_t line = 0)
        : std::runtime_error(message), exitStatus_(1), path_(std::move(path)), line_(line) {}

    int exitStatus() const { return exitStatus_; }
    const std::string& path() const { return path_; }
    std::int64_t line() const { return line_; }

private:
    int exitStatus_;
    std::string path_;
    std::int64_t line_ = 0;
};

}  // namespace mirel
