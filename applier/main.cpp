// Mirel_tag: labels a data file with a trained CRF model.
#include <cstdio>

#include "applier/applier_arguments.h"
#include "applier/model_application.h"
#include "applier/model_reader.h"
#include "applier/prediction_writer.h"
#include "core/chunk_evaluation.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/crf_model.h"
#include "core/data_reader.h"
#include "core/evaluation.h"
#include "core/options.h"
#include "core/program_main.h"

namespace {

using namespace mirel;

int runApplier(int argc, const char* const* argv) {
    DataSet testData;
    Options options;
    answerVersion(argc, argv, "Mirel_tag");
    printBanner();
    const std::int64_t start = wallSeconds();

    std::printf("\nStep 1. Parsing parameter...");
    applier::parseArguments(argc, argv, options);

    std::int64_t before = wallSeconds();
    CrfModel model;
    std::printf("\nStep 2. Loading the existing model...\n");
    applier::readModel(model, options);
    std::int64_t after = wallSeconds();
    std::printf("\n");
    std::fflush(stdout);
    printElapsed("\telapsed: ", after - before);

    before = wallSeconds();
    std::printf("Step 3. Reading test data...");
    readDataFile(options.testFile, testData, options);
    printElapsed("elapsed: ", wallSeconds() - before);

    std::printf("\nStep 4. Applying the trained model on test data...\n");
    applier::apply(model, options, testData);

    // Failures of the debug copy and the prediction file are reported where
    // they happen; the run still goes to its end and then returns 1.
    std::printf("\nStep 5. Conducting the evaluation...\n");
    bool ok = evaluatePredictions(testData, *model.generator.options);
    if (options.chunkScores) ChunkEvaluation().report(testData, *model.generator.options);

    std::printf("Step 6. Writing the prediction result to file '%s'...\n", options.predictionFile.c_str());
    ok = applier::writePredictions(model) && ok;

    std::printf("\n");
    std::fflush(stdout);
    printElapsed("Total elapsed: ", wallSeconds() - start);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return mirel::guardedMain(runApplier, argc, argv); }
