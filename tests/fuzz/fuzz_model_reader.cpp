// Fuzzes the model file reader and everything that then uses the loaded
// model: the input is a model file. Loading either succeeds or ends the run
// cleanly; a loaded model then labels a small fixed test set through the
// applier's caches and decoder, and every observation must come out with a
// label id the dictionary knows (or -1 when there are no labels at all).
// The tagger's reading in two steps (the test file between the model's
// label lines and its feature lines, keeping only the features it uses)
// must print, refuse and label exactly as the whole reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "applier/model_application.h"
#include "applier/model_reader.h"
#include "core/console.h"
#include "core/crf_model.h"
#include "core/data_reader.h"
#include "core/evaluation.h"
#include "core/model_labels.h"
#include "core/program_exit.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Predicates and labels that the seed models use, a label the models lack,
// predicates with "_" and "B" (bigram state keys) and a comment line.
const char kTestData[] =
    "A x\nB y Bx\nA y w_-1=the\n\n"
    "# comment\nB x\nC z x\nA\n\n"
    "B Bx Bx y\n\n";

std::string testPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::fuzz::silenceConsole();
    testPath = "/tmp/mirel-fuzz-test-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(testPath.c_str(), "wb");
    if (!file) std::abort();
    std::fputs(kTestData, file);
    std::fclose(file);
    return 0;
}

namespace {

// How a reading of the model ended: what it printed, its refusal (empty
// when it read the model) and the predicted labels of the test set.
struct Outcome {
    std::string printed;
    std::string refusal;
    std::vector<std::int32_t> labels;
    bool operator==(const Outcome&) const = default;
};

void labelTestSet(mirel::CrfModel& model, mirel::Options& options, mirel::DataSet& testData, std::int32_t modelLabels,
                  bool lastUse, Outcome& outcome) {
    mirel::keepModelLabels(options, modelLabels, testData, options.testFile);
    mirel::applier::apply(model, options, testData, {}, nullptr, lastUse);
    for (const auto& sequence : testData) {
        for (const auto& observation : sequence) outcome.labels.push_back(observation.predictedLabel);
    }
}

// Mirel_tag's reading: the label lines, the test file, then the feature lines.
Outcome readInTwoSteps(const std::string& modelFile, bool bigramState) {
    Outcome outcome;
    mirel::Options options;
    options.modelFile = modelFile;
    options.testFile = testPath;
    options.bigramState = bigramState;
    mirel::CrfModel model;
    mirel::DataSet testData;
    std::int32_t modelLabels = 0;
    mirel::HeldConsoleText held;
    try {
        const mirel::ScopedConsoleSink holding(held);
        mirel::applier::StagedModelReader staged(model, options);
        if (!staged.ready()) std::abort();  // asked only of files that allow it
        modelLabels = options.labelDictionary.count();
        {
            mirel::HeldConsoleText testRead;
            const mirel::ScopedConsoleSink elsewhere(testRead);
            mirel::readDataFile(options.testFile, testData, options);
        }
        staged.readFeatures(options.predicateDictionary);
    } catch (const mirel::ProgramExit& exit) {
        outcome.refusal = exit.what();
    }
    outcome.printed = held.text();
    if (!outcome.refusal.empty()) return outcome;
    labelTestSet(model, options, testData, modelLabels, true, outcome);
    return outcome;
}

// Whether the file at `path` can be read in two steps (a StagedModelReader
// that reads nothing of it otherwise).
bool readableInTwoSteps(const std::string& path) {
    mirel::Options options;
    options.modelFile = path;
    mirel::CrfModel model;
    mirel::HeldConsoleText held;
    const mirel::ScopedConsoleSink holding(held);
    try {
        return mirel::applier::StagedModelReader(model, options).ready();
    } catch (const mirel::ProgramExit&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mirel::Options options;
    options.modelFile = mirel::fuzz::writeInputFile(data, size);
    options.testFile = testPath;
    // Both state-feature layouts: bigram state keys are read when the
    // input's size is odd.
    options.bigramState = size % 2 == 1;
    mirel::CrfModel model;
    Outcome whole;
    const bool twoSteps = readableInTwoSteps(options.modelFile);
    mirel::HeldConsoleText held;
    try {
        const mirel::ScopedConsoleSink holding(held);
        mirel::applier::readModel(model, options);
    } catch (const mirel::ProgramExit& exit) {
        if (exit.exitStatus() != 1) std::abort();
        whole.refusal = exit.what();
    }
    whole.printed = held.text();
    if (!whole.refusal.empty()) {
        if (twoSteps && !(readInTwoSteps(options.modelFile, options.bigramState) == whole)) std::abort();
        return 0;
    }
    const mirel::FeatureGenerator& generator = model.generator;
    for (std::size_t i = 0; i < generator.features.size(); ++i) {
        if (generator.features[i].id != static_cast<std::int32_t>(i)) std::abort();
    }

    mirel::DataSet testData;
    const std::int32_t modelLabels = options.labelDictionary.count();
    mirel::readDataFile(options.testFile, testData, options);
    labelTestSet(model, options, testData, modelLabels, false, whole);
    for (const std::int32_t label : whole.labels) {
        if (label < -1 || label >= options.labelCount) std::abort();
    }
    mirel::evaluatePredictions(testData, options);
    if (twoSteps && !(readInTwoSteps(options.modelFile, options.bigramState) == whole)) std::abort();
    return 0;
}
