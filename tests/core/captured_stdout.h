// Captures what the code under test prints on standard output, by pointing
// file descriptor 1 at a temporary file for the lifetime of the object.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace mirel::testing {

class CapturedStdout {
public:
    CapturedStdout() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = ::dup(1);
        if (!file_ || saved_ < 0 || ::dup2(::fileno(file_), 1) < 0) {
            throw std::runtime_error("cannot capture standard output");
        }
    }
    ~CapturedStdout() {
        restore();
        if (file_) std::fclose(file_);
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Ends the capture (once) and returns everything printed since it began.
    std::string text() {
        restore();
        std::string captured;
        std::rewind(file_);
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file_)) > 0) captured.append(buffer, count);
        return captured;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace mirel::testing
