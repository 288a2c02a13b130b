// Captures everything written to file descriptor 1 (C stdio, iostream and
// libf2c's unit 6 alike) while an object of this class lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/test_support.h"

namespace mirel::testing {

class StdoutCapture {
public:
    StdoutCapture() : path_(scratch_.file("stdout.txt")) {
        std::fflush(nullptr);
        saved_ = dup(STDOUT_FILENO);
        std::FILE* target = std::fopen(path_.c_str(), "w");
        if (saved_ < 0 || target == nullptr) throw std::runtime_error("cannot capture stdout");
        dup2(fileno(target), STDOUT_FILENO);
        std::fclose(target);
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing and returns the captured text.
    std::string text() {
        restore();
        return readFile(path_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

    ScratchDir scratch_;
    std::string path_;
    int saved_ = -1;
};

}  // namespace mirel::testing
