// Loading a 500k-feature model file (whole, or for a test file) and labelling a test set of CoNLL-2000
// size (2,000 sequences, 47k tokens, 20 predicates per token, 23 labels).
// Decoding alone is timed by decode_benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "applier/model_application.h"
#include "applier/model_reader.h"
#include "bench/silenced_stdout.h"
#include "bench/synthetic_files.h"
#include "core/data_reader.h"

namespace {

using namespace mirel;

using bench::SilencedStdout;

constexpr int kLabels = 23;

std::string modelPath() { return bench::syntheticModelPath(kLabels); }
std::string testPath() { return bench::syntheticTestPath(kLabels); }

// The model and test files of the load benchmarks: the synthetic ones, or
// the files MIREL_BENCH_MODEL and MIREL_BENCH_TEST name (a real model and
// its test set).
std::string benchModel() {
    const char* given = std::getenv("MIREL_BENCH_MODEL");
    return given ? given : modelPath();
}
std::string benchTest() {
    const char* given = std::getenv("MIREL_BENCH_TEST");
    return given ? given : testPath();
}

void BM_LoadModel(benchmark::State& state) {
    const std::string path = benchModel();
    for (auto _ : state) {
        auto options = std::make_unique<Options>();
        auto generator = std::make_unique<FeatureGenerator>();
        generator->options = options.get();
        applier::loadModel(*generator, path);
        benchmark::DoNotOptimize(generator->features.data());
        state.counters["features"] = static_cast<double>(generator->featureCount());
        state.PauseTiming();
        generator.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

// Reading a model the way Mirel_tag does: its label lines, the test file,
// then the feature lines whose predicate the test file holds. The bytes are
// the model file's.
void BM_LoadModelForTestFile(benchmark::State& state) {
    const std::string model = benchModel();
    const std::string test = benchTest();
    SilencedStdout silenced;
    for (auto _ : state) {
        state.PauseTiming();
        auto options = std::make_unique<Options>();
        options->modelFile = model;
        auto crf = std::make_unique<CrfModel>();
        DataSet testData;
        applier::StagedModelReader staged(*crf, *options);
        if (!staged.ready()) {
            state.SkipWithError("the model cannot be read in two steps");
            break;
        }
        readDataFile(test, testData, *options);
        state.ResumeTiming();
        staged.readFeatures(options->predicateDictionary);
        benchmark::DoNotOptimize(crf->generator.features.data());
        state.counters["kept"] = static_cast<double>(crf->generator.featureCount());
        state.PauseTiming();
        crf.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(model)));
}
BENCHMARK(BM_LoadModelForTestFile)->Unit(benchmark::kMillisecond);

// Reading the test file alone, into a fresh predicate dictionary each time.
void BM_ReadTestFile(benchmark::State& state) {
    const std::string test = benchTest();
    SilencedStdout silenced;
    for (auto _ : state) {
        auto options = std::make_unique<Options>();
        DataSet testData;
        readDataFile(test, testData, *options);
        benchmark::DoNotOptimize(testData.data());
        state.PauseTiming();
        testData = DataSet();
        options.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(test)));
}
BENCHMARK(BM_ReadTestFile)->Unit(benchmark::kMillisecond);

// Reading the test file, building its caches and decoding it.
void BM_LabelTestSet(benchmark::State& state) {
    Options options;
    options.modelFile = modelPath();
    CrfModel model;
    applier::readModel(model, options);
    testPath();
    SilencedStdout silenced;
    for (auto _ : state) {
        DataSet testData;
        readDataFile(testPath(), testData, options);
        applier::apply(model, options, testData);
        benchmark::DoNotOptimize(testData.data());
    }
}
BENCHMARK(BM_LabelTestSet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
