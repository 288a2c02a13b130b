// Mirel_fit: learns a CRF model from a file of labelled sequences.
#include <cstdio>

#include "core/console.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/crf_model.h"
#include "core/column_data_reader.h"
#include "core/model_labels.h"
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
    DataSet trainData;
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
    if (!options.templateFile.empty()) {
        options.featureTemplate = readTemplateFile(options.templateFile);
        // "B<id>:" templates are bigram state templates: their predicates get
        // the bigram state features -j 1 gives to predicates starting with "B".
        if (options.featureTemplate->hasBigramTemplates()) options.bigramState = true;
    }

    std::int64_t before = wallSeconds();
    consolePrintf("Step 2. Reading training data...");
    readExamples(options.trainFile, trainData, options);
    printElapsed("elapsed: ", wallSeconds() - before);
    if (trainData.empty()) throw ProgramExit("\nNo training data in " + options.trainFile + "\n", options.trainFile);

    // The model's labels are those of the training file.
    const std::int32_t trainingLabels = options.labelCount;
    DataSet testData;
    if (options.testFileGiven) {
        before = wallSeconds();
        consolePrintf("\n\tReading test data...");
        readExamples(options.testFile, testData, options);
        keepModelLabels(options, trainingLabels, testData, options.testFile);
        printElapsed("elapsed: ", wallSeconds() - before);
    }

    CrfModel model;
    consolePrintf("\nStep 3. Starting training the model...");
    trainer::buildAndTrain(model, options, trainData, options.testFileGiven ? &testData : nullptr);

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
