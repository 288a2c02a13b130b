/*
 * Gives tests temporary directories, whole-file reading and writing, text trimming and two ways to
 * collect console output. A child program gets its three standard streams redirected to files in a
 * scratch directory, which are read back once it has ended. Code run in the test process is
 * captured by pointing descriptor 1 at a file and later putting the saved descriptor back. Both
 * ways rest on ScratchDir, whose destructor removes the files.
 */
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace mirel::testing {

ScratchDir::ScratchDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("mirel-test-" + std::to_string(random()));
        // create_directory returns false when the name is already taken, so the loop draws another
        // one; a directory is adopted only if this call created it. Other failures throw from
        // here.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Give back write permission first, in case a test made a directory read-only.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return (path_ / name).string(); }

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
    std::string target = file(name);
    writeFile(target, content);
    return target;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // Inserting an empty file sets the fail bit of `text`, not of `in`; str() still returns the
    // empty string.
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string firstSequences(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    // `end` stands just past the last blank line found. With "A x\n\nB y\n\nC z\n" and count 2 it
    // moves from 0 to 5 to 10, and substr keeps two sequences. Once no separator is left it is
    // npos, which makes substr return the whole text.
    for (std::size_t s = 0; s < count && end != std::string::npos; ++s) {
        end = text.find("\n\n", end);
        if (end != std::string::npos) end += 2;
    }
    return text.substr(0, end);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDir, const std::string& input) {
    ScratchDir io;
    std::string inputPath = io.write("stdin.txt", input);
    std::string outputPath = io.file("stdout.txt");
    std::string errorPath = io.file("stderr.txt");

    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // The child leaves through _exit on failure, so it neither unwinds into the test nor runs the
    // parent's exit handlers. Status 126 means that redirection or chdir failed, 127 that execv
    // did.
    if (child == 0) {
        if (!std::freopen(inputPath.c_str(), "r", stdin)) _exit(126);
        if (!std::freopen(outputPath.c_str(), "w", stdout)) _exit(126);
        if (!std::freopen(errorPath.c_str(), "w", stderr)) _exit(126);
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execv runs after chdir, so a relative `program` is looked up from workingDir.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    // Death by a signal is folded into the same number as the shell does it: SIGKILL, 9, gives
    // 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = readFile(outputPath);
    result.errors = readFile(errorPath);
    return result;
}

StdoutCapture::StdoutCapture() : path_(scratch_.file("stdout.txt")) {
    // Text still buffered from before the capture must reach the old target now, or it would end
    // up in the capture file.
    std::cout.flush();
    std::fflush(nullptr);
    saved_ = dup(STDOUT_FILENO);
    std::FILE* target = std::fopen(path_.c_str(), "w");
    if (saved_ < 0 || target == nullptr) throw std::runtime_error("cannot capture standard output");
    dup2(fileno(target), STDOUT_FILENO);
    // Closes only the extra descriptor; descriptor 1 keeps the file open.
    std::fclose(target);
}

std::string StdoutCapture::text() {
    restore();
    return readFile(path_);
}

// Flushing comes before dup2 so that buffered output still lands in the capture file. Setting
// saved_ to -1 makes a repeated call do nothing, as when the destructor follows text().
void StdoutCapture::restore() {
    if (saved_ < 0) return;
    std::cout.flush();
    std::fflush(nullptr);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
}

RunResult runBounded(const std::string& program, const std::vector<std::string>& arguments,
                     const ScratchDir& directory) {
    // These words become the arguments of timeout: the signal to send, the limit in seconds, then
    // the program with its own arguments. SIGKILL cannot be caught or ignored by the program.
    std::vector<std::string> bounded = {"-s", "KILL", "120", program};
    bounded.insert(bounded.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/timeout", bounded, directory.path().string());
}

std::string captureStdout(const std::function<void()>& action) {
    // If `action` throws, the destructor of `capture` still restores standard output.
    StdoutCapture capture;
    action();
    return capture.text();
}

std::string maskTimings(const std::string& text) {
    // The optional minus sign lies outside the kept group, so "elapsed: -5" and "elapsed: 5" both
    // become "elapsed: N".
    static const std::regex elapsed("(elapsed: )-?[0-9]+");
    static const std::regex milliseconds("(compute_logli_gradient: |LBFGS function: )[0-9]+");
    std::string masked = std::regex_replace(text, elapsed, "$1N");
    return std::regex_replace(masked, milliseconds, "$1N");
}

}  // namespace mirel::testing
