// Captures what the code under test prints to standard output (printf and
// std::cout alike) by pointing file descriptor 1 at a temporary file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

namespace mirel::testing {

class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        std::cout.flush();
        file_ = std::tmpfile();
        saved_ = ::dup(1);
        if (!file_ || saved_ < 0 || ::dup2(::fileno(file_), 1) < 0) {
            throw std::runtime_error("cannot capture standard output");
        }
    }
    ~StdoutCapture() {
        restore();
        if (file_) std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing and returns everything printed since construction.
    std::string text() {
        restore();
        std::string captured;
        std::rewind(file_);
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) captured.append(buffer, got);
        return captured;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        std::cout.flush();
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// Output of `action`, run with standard output captured.
inline std::string captureStdout(const std::function<void()>& action) {
    StdoutCapture capture;
    action();
    return capture.text();
}

}  // namespace mirel::testing
