// What both programs' main routines share: the one place where a run that
// ends early is turned into its message and exit status, and the elapsed
// time lines.
#pragma once

#include <cstdint>

namespace mirel {

// Runs `run` and returns its exit status. A ProgramExit prints its message
// and gives its status; running out of memory, and any other exception (a
// fault of the program), print a message and give 1.
int guardedMain(int (*run)(int argc, const char* const* argv), int argc, char** argv);

// "<text><seconds>seconds", without a line end.
void printElapsed(const char* text, std::int64_t seconds);

}  // namespace mirel
