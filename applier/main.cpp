// Mirel_tag: labels a data file with a trained CRF model.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "core/console.h"
#include "applier/applier_arguments.h"
#include "applier/model_application.h"
#include "applier/model_reader.h"
#include "applier/prediction_writer.h"
#include "core/chunk_evaluation.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/crf_model.h"
#include "core/column_data_reader.h"
#include "core/data_reader.h"
#include "core/debug_copy.h"
#include "core/evaluation.h"
#include "core/model_labels.h"
#include "core/options.h"
#include "core/pending_outputs.h"
#include "core/program_exit.h"
#include "core/program_main.h"
#include "core/progress.h"
#include "core/run_files.h"

namespace {

using namespace mirel;

// What the test file's reading prints, kept until its step is shown.
class HeldConsole : public ConsoleSink {
public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

void finishModelStep(std::int64_t seconds) {
    consolePrintf("\n");
    consoleFlush();
    printElapsed("\telapsed: ", seconds);
}

// Steps 2 and 3: reads the model and the test data (with `testLines`, the
// test file's lines, when a debug copy or a column file's prediction file is
// made from them); returns the model's label count. When the model file
// allows it, the test file is read between the model's label lines and its
// feature lines, so that only the features its predicates use are kept;
// what it prints and any failure of it wait for step 3, as the model's own
// refusals still come first.
// A test file beyond this size is not held: read once for its labels and
// predicates, then again a sequence at a time to label it (applyBySequence),
// when the run asks for nothing that needs all of it.
constexpr std::uintmax_t kHeldTestBytes = std::uintmax_t{64} << 20;

bool tagBySequence(const Options& options) {
    if (options.debugFileGiven || options.chunkScores || options.scheme || !options.allowedFile.empty() ||
        applier::probabilityLinesAsked(options)) {
        return false;
    }
    struct stat status;
    return ::stat(options.testFile.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uintmax_t>(status.st_size) > kHeldTestBytes;
}

// Steps 2 and 3: reads the model and the test data (with `testLines`, the
// test file's lines, when a debug copy or a column file's prediction file is
// made from them); returns the model's label count. When the model file
// allows it, the test file is read between the model's label lines and its
// feature lines, so that only the features its predicates use are kept;
// what it prints and any failure of it wait for step 3, as the model's own
// refusals still come first. With `bySequence` set, a test file beyond
// kHeldTestBytes is read for its ids only (`testData` then holds at most
// the one observation keepModelLabels needs) and `bySequence` stays set;
// otherwise it is cleared.
std::int32_t readModelAndTestData(CrfModel& model, Options& options, DataSet& testData, std::string& testLines,
                                  bool& bySequence) {
    std::int64_t before = wallSeconds();
    consolePrintf("\nStep 2. Loading the existing model...\n");
    applier::StagedModelReader staged(model, options);
    bySequence = bySequence && staged.ready();
    if (staged.ready()) {
        const std::int32_t modelLabels = options.labelDictionary.count();
        HeldConsole held;
        std::exception_ptr testFailure;
        const std::int64_t testStart = wallSeconds();
        // The one observation that decides keepModelLabels: the first with a
        // label of the model, else the first of all.
        bool modelLabelKept = false;
        const auto keepDecidingObservation = [&](Sequence& sequence) {
            for (const Observation& observation : sequence) {
                if (modelLabelKept) return;
                modelLabelKept = observation.label >= 0 && observation.label < modelLabels;
                if (testData.empty() || modelLabelKept) testData = {Sequence(1, observation)};
            }
        };
        {
            const ScopedConsoleSink holding(held);
            try {
                if (bySequence) {
                    readDataSequences(LineSource::file(options.testFile), options, keepDecidingObservation, true);
                } else {
                    readDataFile(options.testFile, testData, options, options.debugFileGiven ? &testLines : nullptr);
                }
            } catch (...) {
                testFailure = std::current_exception();
            }
        }
        const std::int64_t testSeconds = wallSeconds() - testStart;
        staged.readFeatures(options.predicateDictionary);
        finishModelStep(wallSeconds() - before - testSeconds);
        consolePrintf("Step 3. Reading test data...");
        consolePrintf("%s", held.text().c_str());
        if (testFailure) std::rethrow_exception(testFailure);
        keepModelLabels(options, modelLabels, testData, options.testFile);
        printElapsed("elapsed: ", testSeconds);
        return modelLabels;
    }
    {
        const progress::Step step("reading the model");
        applier::readModel(model, options);
    }
    const std::int32_t modelLabels = options.labelDictionary.count();
    finishModelStep(wallSeconds() - before);

    before = wallSeconds();
    consolePrintf("Step 3. Reading test data...");
    // The debug copy, and the prediction file of a column file, are made
    // from the test file's lines kept in this one read.
    const bool columnFile = options.featureTemplate.has_value();
    readExamples(options.testFile, testData, options, options.debugFileGiven || columnFile ? &testLines : nullptr);
    keepModelLabels(options, modelLabels, testData, options.testFile);
    printElapsed("elapsed: ", wallSeconds() - before);
    return modelLabels;
}

int runApplier(int argc, const char* const* argv) {
    DataSet testData;
    Options options;
    answerVersion(argc, argv, "Mirel_tag");
    printBanner();
    const std::int64_t start = wallSeconds();

    consolePrintf("\nStep 1. Parsing parameter...");
    applier::parseArguments(argc, argv, options);
    const RunFiles files = applier::runFiles(options);
    checkRunFiles(files);

    CrfModel model;
    std::string testLines;
    bool bySequence = tagBySequence(options);
    const std::int32_t modelLabels = readModelAndTestData(model, options, testData, testLines, bySequence);
    const bool columnFile = options.featureTemplate.has_value();

    if (bySequence) {
        consolePrintf("\nStep 4. Applying the trained model on test data...\n");
        PendingOutputs outputs;
        PredictionCounts counts(options.labelDictionary.count());
        {
            const progress::Step step("labelling the test data");
            applier::applyBySequence(model, options, options.testFile, outputs.open(files.output(kPredictionFile)),
                                     counts);
        }
        consolePrintf("\nStep 5. Conducting the evaluation...\n");
        counts.print(options);
        consolePrintf("Step 6. Writing the prediction result to file '%s'...\n", options.predictionFile.c_str());
        outputs.commit();
        counts.refuseUnlabelledPositions();
        consolePrintf("\n");
        consoleFlush();
        printElapsed("Total elapsed: ", wallSeconds() - start);
        return 0;
    }

    consolePrintf("\nStep 4. Applying the trained model on test data...\n");
    const applier::TaggingConstraints constraints = applier::makeConstraints(options, testData, modelLabels);
    // The debug copy and the prediction file are put in place together once
    // both are written completely. The probability options write the
    // prediction file while tagging, from each sequence's potentials.
    PendingOutputs outputs;
    std::optional<applier::ProbabilityLines> probabilityLines;
    if (applier::probabilityLinesAsked(options)) {
        probabilityLines.emplace(options, outputs.open(files.output(kPredictionFile)), columnFile ? &testLines : nullptr);
    }
    {
        const progress::Step step("labelling the test data");
        applier::apply(model, options, testData, constraints, probabilityLines ? &*probabilityLines : nullptr, true);
    }

    consolePrintf("\nStep 5. Conducting the evaluation...\n");
    if (options.debugFileGiven) writeDebugCopy(testLines, testData, outputs.open(files.output(kDebugFile)), columnFile);
    evaluatePredictions(testData, *model.generator.options);
    if (options.chunkScores) ChunkEvaluation().report(testData, *model.generator.options);

    consolePrintf("Step 6. Writing the prediction result to file '%s'...\n", options.predictionFile.c_str());
    if (!probabilityLines) {
        applier::writePredictions(model, outputs.open(files.output(kPredictionFile)), columnFile ? &testLines : nullptr);
    }
    outputs.commit();
    refuseUnlabelledPositions(testData);

    consolePrintf("\n");
    consoleFlush();
    printElapsed("Total elapsed: ", wallSeconds() - start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return mirel::guardedMain(runApplier, argc, argv); }
