// How every library entry point runs the programs' code: with the caller's
// sink (or a quiet one) installed for the thread, and a ProgramExit turned
// into an Error carrying its message.
#pragma once

#include <string>

#include "core/program_exit.h"
#include "mirel/error.h"
#include "mirel/sink.h"

namespace mirel::library {

// The message of a ProgramExit without its surrounding line ends.
std::string trimmedMessage(const std::string& text);

template <typename Body>
auto libraryCall(Sink* sink, Body&& body) {
    QuietSink quiet;
    const ScopedConsoleSink installed(sink ? *sink : quiet);
    try {
        return body();
    } catch (const ProgramExit& exit) {
        std::string message = trimmedMessage(exit.what());
        if (message.empty()) message = "stopped with status " + std::to_string(exit.exitStatus());
        throw Error(message);
    }
}

}  // namespace mirel::library
