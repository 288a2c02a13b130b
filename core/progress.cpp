#include "core/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "core/console.h"

namespace mirel::progress {

namespace {

Mode mode = Mode::automatic;

bool terminal() {
    static const bool isTerminal = ::isatty(STDERR_FILENO) == 1;
    return isTerminal;
}

// Standard output going where we write (the same terminal, or one pipe or
// file for both): its text and ours share the lines, so nothing is redrawn
// in place and our lines start on a line of their own.
bool sharedStream() {
    static const bool shared = [] {
        struct stat out {}, err {};
        if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
        return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    }();
    return shared;
}

// Redrawing a line in place.
bool redraws() { return terminal() && !sharedStream(); }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// "1 h 02 min", "3 min 05 s", "12 s", "2.5 s".
std::string duration(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
    } else if (whole >= 60) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    } else if (seconds >= 10) {
        std::snprintf(text, sizeof text, "%ld s", whole);
    } else {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    }
    return text;
}

// A whole line, after what standard output holds so far; on a terminal of
// its own it replaces the line being drawn.
void line(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s\n", sharedStream() ? "\n" : redraws() ? "\r\033[K" : "", text.c_str());
    std::fflush(stderr);
}

}  // namespace

void setMode(Mode newMode) { mode = newMode; }

// A library run (one with a console sink) has no progress on standard error.
bool enabled() {
    if (consoleSink()) return false;
    return mode == Mode::always || (mode == Mode::automatic && terminal());
}

void note(const std::string& text) {
    if (mode != Mode::never && !consoleSink()) line(text);
}

bool quiet() { return mode == Mode::never; }

Reading::Reading(const std::string& path)
    : on_(enabled()), name_(std::filesystem::path(path).filename().string()) {
    if (!on_) return;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    fileBytes_ = error ? 0 : size;
    start_ = drawn_ = Clock::now();
}

Reading::~Reading() {
    // A read that failed keeps the share it got to; one that ended is whole.
    if (on_ && sequences_ > 0) draw(std::uncaught_exceptions() == 0, true);
}

void Reading::add(std::size_t tokens, std::uint64_t bytesRead) {
    ++sequences_;
    tokens_ += tokens;
    bytesRead_ = bytesRead;
    // Only a terminal's line is redrawn, ten times a second.
    if (!redraws()) return;
    const Clock::time_point now = Clock::now();
    if (now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    draw(false, false);
}

void Reading::draw(bool whole, bool last) {
    const double fraction =
        whole || fileBytes_ == 0 ? 1.0 : std::min(1.0, static_cast<double>(bytesRead_) / static_cast<double>(fileBytes_));
    const int filled = static_cast<int>(fraction * 20);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(20 - filled), '.');
    char text[512];
    std::snprintf(text, sizeof text, "reading %s [%s] %3d%%  %s sequences, %s tokens, %.1f s", name_.c_str(),
                  bar.c_str(), static_cast<int>(fraction * 100), grouped(sequences_).c_str(),
                  grouped(tokens_).c_str(), secondsSince(start_));
    if (last) {
        line(text);
    } else {
        std::fprintf(stderr, "\r\033[K%s", text);
        std::fflush(stderr);
    }
}

Step::Step(const char* what) : on_(enabled()), what_(what), start_(Clock::now()) {
    if (on_ && redraws()) {
        std::fprintf(stderr, "\r\033[K%s ...", what_);
        std::fflush(stderr);
    }
}

Step::~Step() {
    if (!on_) return;
    char text[256];
    std::snprintf(text, sizeof text, "%s: %.2f s", what_, secondsSince(start_));
    line(text);
}

Training::Training(const DataSize& size, std::int32_t maxCycles)
    : on_(enabled()), maxCycles_(maxCycles), start_(Clock::now()) {
    if (!on_) return;
    line("training on " + grouped(size.sequences) + " sequences, " + grouped(size.tokens) + " tokens, " +
         std::to_string(size.labels) + " labels, " + grouped(static_cast<std::uint64_t>(size.features)) +
         " features");
}

Training::~Training() {
    if (!stopped_) stop("an error");
}

void Training::cycle(const Cycle& cycle) {
    cycles_ = cycle.number;
    if (earlierCycles_ < 0) earlierCycles_ = cycle.number - 1;
    if (!on_) return;
    char text[512];
    int length = std::snprintf(text, sizeof text,
                               "cycle %d of %d: log-likelihood %.2f, relative change %.3g, %.2f s per evaluation",
                               cycle.number, maxCycles_, cycle.logLikelihood, cycle.relativeChange,
                               cycle.evaluationSeconds);
    if (cycle.heldOutAccuracy >= 0 && length > 0) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                ", held-out accuracy %.2f %%", cycle.heldOutAccuracy);
    }
    if (length > 0 && cycle.number < maxCycles_) {
        // At the pace so far, to the cycle limit: an upper bound, as the
        // other stop rules may end training sooner.
        const double left = secondsSince(start_) / (cycle.number - earlierCycles_) * (maxCycles_ - cycle.number);
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ", at most %s left",
                      duration(left).c_str());
    }
    line(text);
}

void Training::stop(const std::string& reason) {
    stopped_ = true;
    if (!on_) return;
    char text[128];
    std::snprintf(text, sizeof text, "training stopped after %d cycle%s in %.2f s: ", cycles_,
                  cycles_ == 1 ? "" : "s", secondsSince(start_));
    line(text + reason);
}

}  // namespace mirel::progress
