// Sends standard output (the programs' progress dots) to /dev/null while it
// lives, so that the benchmark's own table stays readable.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace mirel::bench {

class SilencedStdout {
public:
    SilencedStdout() : saved_(::dup(1)) {
        std::fflush(stdout);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~SilencedStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    SilencedStdout(const SilencedStdout&) = delete;
    SilencedStdout& operator=(const SilencedStdout&) = delete;

private:
    int saved_;
};

}  // namespace mirel::bench
