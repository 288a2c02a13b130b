// Command line of Mirel_tag: [options] example_file model_file prediction_file.
#pragma once

#include "core/options.h"

namespace mirel::applier {

// Fills `options` from the command line; returns only when the test file is
// known, otherwise ends the run by throwing ProgramExit.
void parseArguments(int argc, const char* const* argv, Options& options);
void printUsage();

}  // namespace mirel::applier
