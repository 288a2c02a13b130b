// Fuzzes the model file reader and everything that then uses the loaded
// model: the input is a model file. Loading either succeeds or ends the run
// cleanly; a loaded model then labels a small fixed test set through the
// applier's caches and decoder, and every observation must come out with a
// label id the dictionary knows (or -1 when there are no labels at all).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "applier/model_application.h"
#include "applier/model_reader.h"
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mirel::Options options;
    options.modelFile = mirel::fuzz::writeInputFile(data, size);
    options.testFile = testPath;
    // Both state-feature layouts: bigram state keys are read when the
    // input's size is odd.
    options.bigramState = size % 2 == 1;
    mirel::CrfModel model;
    try {
        mirel::applier::readModel(model, options);
    } catch (const mirel::ProgramExit& exit) {
        if (exit.exitStatus() != 1) std::abort();
        return 0;
    }
    const mirel::FeatureGenerator& generator = model.generator;
    for (std::size_t i = 0; i < generator.features.size(); ++i) {
        if (generator.features[i].id != static_cast<std::int32_t>(i)) std::abort();
    }

    mirel::DataSet testData;
    const std::int32_t modelLabels = options.labelDictionary.count();
    mirel::readDataFile(options.testFile, testData, options);
    mirel::keepModelLabels(options, modelLabels, testData, options.testFile);
    mirel::applier::apply(model, options, testData);
    for (const auto& sequence : testData) {
        for (const auto& observation : sequence) {
            if (observation.predictedLabel < -1 || observation.predictedLabel >= options.labelCount) std::abort();
        }
    }
    mirel::evaluatePredictions(testData, options);
    return 0;
}
