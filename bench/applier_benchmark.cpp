// Loading a 500k-feature model file and labelling a test set of CoNLL-2000
// size (2,000 sequences, 47k tokens, 20 predicates per token, 23 labels).
// Decoding alone is timed by decode_benchmark.
#include <benchmark/benchmark.h>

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

void BM_LoadModel(benchmark::State& state) {
    const std::string path = modelPath();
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
