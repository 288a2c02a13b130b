// Progress on standard error, never on standard output: a bar while a data
// file is read, a line per step that has no inner progress, and during
// training the data's size, a line per cycle and the reason it stopped.
// Shown when standard error is a terminal, or when asked for (--progress);
// --quiet silences it and every other note of ours on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace mirel::progress {

enum class Mode { automatic, always, never };
void setMode(Mode mode);
bool enabled();

// A line on standard error unless --quiet; a library run has none.
void note(const std::string& text);
// True after --quiet: warnings of ours on standard error are left out too.
bool quiet();

using Clock = std::chrono::steady_clock;

// The bar of one data file being read; its final state is left as a line.
class Reading {
public:
    explicit Reading(const std::string& path);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    // One more sequence of `tokens` observations, `bytesRead` bytes of the file so far.
    void sequence(std::size_t tokens, std::uint64_t bytesRead) {
        if (on_) add(tokens, bytesRead);
    }

private:
    void add(std::size_t tokens, std::uint64_t bytesRead);
    // `whole`: the file is read to its end; `last`: the line is left standing.
    void draw(bool whole, bool last);
    bool on_;
    std::string name_;
    std::uint64_t fileBytes_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t sequences_ = 0;
    std::uint64_t tokens_ = 0;
    Clock::time_point start_;
    Clock::time_point drawn_;
};

// A step without inner progress: "what ..." while it runs, then its time.
class Step {
public:
    explicit Step(const char* what);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    bool on_;
    const char* what_;
    Clock::time_point start_;
};

struct DataSize {
    std::uint64_t sequences = 0;
    std::uint64_t tokens = 0;
    std::int32_t labels = 0;
    std::int64_t features = 0;
};

struct Cycle {
    std::int32_t number = 0;
    double logLikelihood = 0;
    double relativeChange = 0;
    double evaluationSeconds = 0;
    double heldOutAccuracy = -1;  // percent; negative without a test file
};

// The training's lines: the data's size first, one line per cycle, and the
// stop reason last ("an error" when it ends without one).
class Training {
public:
    Training(const DataSize& size, std::int32_t maxCycles);
    ~Training();
    Training(const Training&) = delete;
    Training& operator=(const Training&) = delete;
    void cycle(const Cycle& cycle);
    void stop(const std::string& reason);

private:
    bool on_;
    bool stopped_ = false;
    std::int32_t maxCycles_;
    std::int32_t cycles_ = 0;
    std::int32_t earlierCycles_ = -1;  // cycles done before this run (a resumed training); -1 until known
    Clock::time_point start_;
};

}  // namespace mirel::progress
