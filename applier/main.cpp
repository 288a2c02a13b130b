// Mirel_tag: labels a data file with a trained CRF model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "applier/applier_arguments.h"
#include "applier/heap_settings.h"
#include "applier/run_inputs.h"
#include "applier/tagging_run.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/crf_model.h"
#include "core/options.h"
#include "core/program_main.h"
#include "core/run_files.h"

namespace {

using namespace mirel;

int runApplier(int argc, const char* const* argv) {
    Options options;
    answerVersion(argc, argv, "Mirel_tag");
    printBanner();
    const std::int64_t start = wallSeconds();

    consolePrintf("\nStep 1. Parsing parameter...");
    applier::parseArguments(argc, argv, options);
    const RunFiles files = applier::runFiles(options);
    checkRunFiles(files);

    CrfModel model;
    applier::TestInput input = applier::readModelAndTestData(model, options);
    applier::labelTestData(model, options, files, input);

    consolePrintf("\n");
    consoleFlush();
    printElapsed("Total elapsed: ", wallSeconds() - start);
    // Everything is written: the process ends here and leaves its memory to
    // the system, rather than freeing the test set's many small blocks one by
    // one (a few percent of a run).
    consoleFlush();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    mirel::applier::keepFreedBlocksForReuse();
    return mirel::guardedMain(runApplier, argc, argv);
}
