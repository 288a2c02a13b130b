// Helpers shared by the tests: scratch directories, whole-file I/O and
// running the real programs with their console output captured.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mirel::testing {

// A fresh directory below the system's temporary directory, removed again
// when the object goes out of scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of a file inside the directory, as a string.
    std::string file(const std::string& name) const;
    // Writes `content` to a file inside the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// The lines of `text` without their line ends; a last line without one
// counts as a line.
std::vector<std::string> splitLines(const std::string& text);

// The first `count` sequences of a data file's text (each closed by an
// empty line), or the whole text when it has fewer.
std::string firstSequences(const std::string& text, std::size_t count);

struct RunResult {
    int exitStatus = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs `program` with `arguments` in `workingDir`, standard input from
// `input` text; returns its exit status, standard output and standard error.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDir, const std::string& input = "");

// runProgram in `directory`, the program killed after two minutes: a run
// that hangs fails its own check instead of stalling the suite.
RunResult runBounded(const std::string& program, const std::vector<std::string>& arguments,
                     const ScratchDir& directory);

// Captures everything written to file descriptor 1 (C stdio and iostreams
// alike) while the object lives.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Stops capturing and returns the captured text.
    std::string text();

private:
    void restore();
    ScratchDir scratch_;
    std::string path_;
    int saved_ = -1;
};

// Runs `action` under a StdoutCapture and returns what it printed.
std::string captureStdout(const std::function<void()>& action);

// Replaces every run of digits that follows "elapsed: " or "Total elapsed: "
// and every figure of a millisecond timing line by "N", so that outputs can
// be compared whole.
std::string maskTimings(const std::string& text);

// Equal bits (so that NaNs compare by sign and payload, and zeros by sign).
inline bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameBits(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace mirel::testing
