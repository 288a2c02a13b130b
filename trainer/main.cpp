// Mirel_fit: learns a CRF model from a file of labelled sequences.
#include <cstdio>

#include "core/console.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/crf_model.h"
#include "core/feature_template.h"
#include "core/interrupt.h"
#include "core/options.h"
#include "core/program_exit.h"
#include "core/program_main.h"
#include "core/run_files.h"
#include "trainer/checkpoint.h"
#include "trainer/model_pipeline.h"
#include "trainer/model_writer.h"
#include "trainer/ranks.h"
#include "trainer/trainer_arguments.h"

namespace {

using namespace mirel;

int runTrainer(int argc, const char* const* argv) {
    Options options;
    answerVersion(argc, argv, "Mirel_fit");
    printBanner();
    const std::int64_t start = wallSeconds();

    consolePrintf("Step 1. Parsing parameter...\n");
    trainer::parseArguments(argc, argv, options);
    trainer::ranks::takeOptions(options);
    // Across ranks the line counts the workers of every rank, as -x does on one machine.
    consolePrintf("\tRunning with %d threads\n", options.threadCount * trainer::ranks::count());
    RunFiles files = trainer::runFiles(options);
    // Only rank 0 writes files.
    if (!trainer::ranks::leads()) files.outputs.clear();
    checkRunFiles(files);
    // A file that is no checkpoint at all is refused before the data are read.
    if (!options.resumeFile.empty()) trainer::checkCheckpointHeader(options.resumeFile);
    if (!options.templateFile.empty()) trainer::useTemplate(options, readTemplateFile(options.templateFile));

    trainer::RunData data;
    const LineSource testSource = LineSource::file(options.testFile);
    trainer::readRunData(LineSource::file(options.trainFile), options.testFileGiven ? &testSource : nullptr, options,
                         data);

    CrfModel model;
    // The first signal of the training still lets the model be written, even
    // when it comes while the outputs are being written.
    const DeferralKept deferralKept;
    trainer::trainModel(model, options, data);

    consolePrintf("\nStep 4. Writing trained model to file '%s'...\n", options.modelFile.c_str());
    if (trainer::ranks::leads()) trainer::saveModel(model, files);

    consolePrintf("\n");
    consoleFlush();
    printElapsed("Total elapsed: ", wallSeconds() - start);
    // A training stopped by a signal has written its model; its status says why it ended.
    return interruptExitStatus();
}

}  // namespace

int main(int argc, char** argv) { return mirel::trainer::ranks::runMain(runTrainer, argc, argv); }
