#include "applier/run_inputs.h"

#include <cstdint>
#include <exception>
#include <string>

#include <sys/stat.h>

#include "applier/model_reader.h"
#include "core/clock.h"
#include "core/column_data_reader.h"
#include "core/console.h"
#include "core/data_reader.h"
#include "core/model_labels.h"
#include "core/program_main.h"
#include "core/progress.h"

namespace mirel::applier {

namespace {

void finishModelStep(std::int64_t seconds) {
    consolePrintf("\n");
    consoleFlush();
    printElapsed("\telapsed: ", seconds);
}

// A test file beyond this size is not held: read once for its labels and
// predicates, then again a sequence at a time to label it (applyBySequence).
constexpr std::uintmax_t kHeldTestBytes = std::uintmax_t{64} << 20;

bool tagBySequence(const Options& options) {
    // An --allowed file is read against the whole test set before any
    // sequence is labelled, so that its refusals come first.
    if (!options.allowedFile.empty()) return false;
    struct stat status;
    return ::stat(options.testFile.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uintmax_t>(status.st_size) > kHeldTestBytes;
}

// Reads the test file only for the ids of its labels and predicates,
// counting its sequences and keeping the one observation that decides
// keepModelLabels: the first with a label of the model, else the first of
// all.
void readForIds(Options& options, std::int32_t modelLabels, TestInput& input) {
    DataSet& kept = input.data;
    bool modelLabelKept = false;
    const auto keepDecidingObservation = [&](Sequence& sequence) {
        ++input.sequences;
        for (const Observation& observation : sequence) {
            if (modelLabelKept) return;
            modelLabelKept = observation.label >= 0 && observation.label < modelLabels;
            if (kept.empty() || modelLabelKept) kept = {Sequence(1, observation)};
        }
    };
    readDataSequences(LineSource::file(options.testFile), options, keepDecidingObservation, true);
}

}  // namespace

TestInput readModelAndTestData(CrfModel& model, Options& options) {
    TestInput input;
    DataSet& testData = input.data;
    std::string& testLines = input.lines;
    bool& bySequence = input.bySequence;
    bySequence = tagBySequence(options);
    std::int64_t before = wallSeconds();
    consolePrintf("\nStep 2. Loading the existing model...\n");
    StagedModelReader staged(model, options);
    if (staged.ready()) {
        const std::int32_t modelLabels = options.labelDictionary.count();
        // What the test file's reading prints, kept until its step is shown.
        HeldConsoleText held;
        std::exception_ptr testFailure;
        const std::int64_t testStart = wallSeconds();
        {
            const ScopedConsoleSink holding(held);
            try {
                if (bySequence) {
                    readForIds(options, modelLabels, input);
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
        input.modelLabels = modelLabels;
        return input;
    }
    {
        const progress::Step step("reading the model");
        readModel(model, options);
    }
    const std::int32_t modelLabels = options.labelDictionary.count();
    finishModelStep(wallSeconds() - before);

    before = wallSeconds();
    consolePrintf("Step 3. Reading test data...");
    // The debug copy, and the prediction file of a column file, are made
    // from the test file's lines kept in this one read. A column file is
    // held, and so is the test set of a run showing progress: labelled a
    // sequence at a time, the second reading would show its bar inside the
    // labelling.
    const bool columnFile = options.featureTemplate.has_value();
    bySequence = bySequence && !columnFile && !progress::enabled();
    if (bySequence) {
        readForIds(options, modelLabels, input);
    } else {
        readExamples(options.testFile, testData, options, options.debugFileGiven || columnFile ? &testLines : nullptr);
    }
    keepModelLabels(options, modelLabels, testData, options.testFile);
    printElapsed("elapsed: ", wallSeconds() - before);
    input.modelLabels = modelLabels;
    return input;
}

}  // namespace mirel::applier
