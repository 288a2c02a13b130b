// Where a library run's console lines go: the programs' sink prints them as
// the programs do, the quiet sink drops them, a callback sink hands each
// training cycle's figures to the caller (and may stop the training).
#pragma once

#include <functional>
#include <string_view>

#include "core/console.h"

namespace mirel {

using Sink = ConsoleSink;
using CycleFigures = CycleReport;

// Writes every line to standard output, byte for byte what the programs print.
class StandardOutputSink : public Sink {
public:
    void write(std::string_view text) override;
};

class QuietSink : public Sink {
public:
    void write(std::string_view) override {}
};

// Drops the lines; calls `onCycle` after each cycle, which returns false to
// end the training after that cycle.
class CallbackSink : public Sink {
public:
    explicit CallbackSink(std::function<bool(const CycleFigures&)> onCycle) : onCycle_(std::move(onCycle)) {}
    void write(std::string_view) override {}
    bool cycle(const CycleFigures& figures) override { return onCycle_(figures); }

private:
    std::function<bool(const CycleFigures&)> onCycle_;
};

}  // namespace mirel
