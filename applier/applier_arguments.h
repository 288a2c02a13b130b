// Command line of Mirel_tag: [options] example_file model_file prediction_file.
#pragma once

#include "core/options.h"
#include "core/run_files.h"

namespace mirel::applier {

// Fills `options` from the command line; returns only when the test file is
// known, otherwise ends the run by throwing ProgramExit.
void parseArguments(int argc, const char* const* argv, Options& options);
void printUsage();

// The files a run with `options` reads and writes.
RunFiles runFiles(const Options& options);

}  // namespace mirel::applier
