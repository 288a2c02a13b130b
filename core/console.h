// Where the console lines of a run go. Without a sink (the programs) they go
// to standard output exactly as printf and std::cout write them; a library
// run installs a sink for its thread, which then receives every line (or
// drops them) and the figures of each training cycle.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace mirel {

// The figures of one finished training cycle.
struct CycleReport {
    std::int32_t cycle = 0;
    double logLikelihood = 0.0;
    double relativeChange = 0.0;
    double seconds = 0.0;
    double testAccuracy = -1.0;  // token accuracy on the test set in percent; -1 without one
};

class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void write(std::string_view text) = 0;
    // After each training cycle; returning false stops the training there,
    // keeping that cycle's weights.
    virtual bool cycle(const CycleReport&) { return true; }
};

// A sink that keeps all it is given, to be shown later or compared.
class HeldConsoleText : public ConsoleSink {
public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The stream of the thread's sink; std::cout without one.
std::ostream& console();
// printf to the thread's sink; std::printf without one.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes standard output (without a sink).
void consoleFlush();
// The thread's sink, null for the programs.
ConsoleSink* consoleSink();

// Installs `sink` for the calling thread while it lives.
class ScopedConsoleSink {
public:
    explicit ScopedConsoleSink(ConsoleSink& sink);
    ~ScopedConsoleSink();
    ScopedConsoleSink(const ScopedConsoleSink&) = delete;
    ScopedConsoleSink& operator=(const ScopedConsoleSink&) = delete;

private:
    ConsoleSink* previous_;
};

}  // namespace mirel
