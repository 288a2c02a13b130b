// Command line of Mirel_fit: [options] example_file model_file.
#pragma once

#include "core/options.h"
#include "core/run_files.h"

namespace mirel::trainer {

// Fills `options` from the command line; returns only when the training
// file is known, otherwise ends the run by throwing ProgramExit.
void parseArguments(int argc, const char* const* argv, Options& options);
void printUsage();

// The files a run with `options` reads and writes.
RunFiles runFiles(const Options& options);

}  // namespace mirel::trainer
