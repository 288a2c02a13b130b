// What both programs' main routines share: the one place where a run that
// ends early is turned into its message and exit status, and the elapsed
// time lines.
#pragma once

#include <cstdint>
#include <string>

namespace mirel {

// Runs `run` and returns its exit status. A ProgramExit prints its message
// and gives its status; running out of memory, and any other exception (a
// fault of the program), print a message and give 1.
int guardedMain(int (*run)(int argc, const char* const* argv), int argc, char** argv);
// How a run ended: its exit status and, when an exception ended it, the
// message guardedMain prints and whether it was a ProgramExit (a failure the
// program met and described) rather than running out of memory or a fault.
struct RunEnd {
    int status = 0;
    bool thrown = false;
    bool programExit = false;
    std::string message;
};
// The part of guardedMain that prints nothing.
RunEnd runCaught(int (*run)(int argc, const char* const* argv), int argc, char** argv);

// "<text><seconds>seconds", without a line end.
void printElapsed(const char* text, std::int64_t seconds);

}  // namespace mirel
