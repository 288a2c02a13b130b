// Loading a 500k-feature model file and labelling a test set of CoNLL-2000
// size (2,000 sequences, 47k tokens, 20 predicates per token, 23 labels);
// decoding alone at 17, 22 and 100 labels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "applier/model_application.h"
#include "applier/model_reader.h"
#include "core/data_reader.h"

namespace {

using namespace mirel;

constexpr int kLabels = 23;
constexpr int kModelFeatures = 500'000;
constexpr int kPredicateKinds = 20;
constexpr int kSequences = 2'000;
constexpr int kTokensPerSequence = 24;

// Values per predicate kind that make about 500k state features at `labels` labels.
int valuesPerKind(int labels) { return kModelFeatures / (kPredicateKinds * labels); }

std::filesystem::path benchDirectory() {
    static const std::filesystem::path directory = [] {
        auto path = std::filesystem::temp_directory_path() / "mirel-applier-bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return directory;
}

std::string predicate(int kind, int value) {
    char text[32];
    std::snprintf(text, sizeof text, "f%d=v_%d", kind, value);
    return text;
}

// The model file as Mirel_fit writes it: header, labels, the L^2 edge
// features, then unigram state features, ids in line order.
std::string modelPath(int labels = kLabels) {
    const std::string file = (benchDirectory() / ("model" + std::to_string(labels) + ".txt")).string();
    if (std::filesystem::exists(file)) return file;
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        std::mt19937 random(7);
        std::uniform_real_distribution<double> weight(-3.0, 3.0);
        std::fprintf(out, "#num_of_label:%d\n", labels);
        for (int y = 0; y < labels; ++y) std::fprintf(out, "**L%d %d\n", y, y);
        int id = 0;
        for (int y = 0; y < labels; ++y) {
            for (int z = 0; z < labels; ++z) std::fprintf(out, "e_%d_%d %d %f\n", y, z, id++, weight(random));
        }
        for (int value = 0; id < kModelFeatures; ++value) {
            for (int kind = 0; kind < kPredicateKinds && id < kModelFeatures; ++kind) {
                for (int y = 0; y < labels && id < kModelFeatures; ++y) {
                    std::fprintf(out, "s_%d_-1_%s %d %f\n", y, predicate(kind, value).c_str(), id++, weight(random));
                }
            }
        }
        std::fclose(out);
    }
    return file;
}

std::string testPath(int labels = kLabels) {
    const std::string file = (benchDirectory() / ("test" + std::to_string(labels) + ".txt")).string();
    if (std::filesystem::exists(file)) return file;
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        std::mt19937 random(11);
        std::uniform_int_distribution<int> label(0, labels - 1), value(0, valuesPerKind(labels) * 3 / 2);
        for (int sequence = 0; sequence < kSequences; ++sequence) {
            for (int token = 0; token < kTokensPerSequence; ++token) {
                std::fprintf(out, "L%d", label(random));
                for (int kind = 0; kind < kPredicateKinds; ++kind) {
                    std::fprintf(out, " %s", predicate(kind, value(random)).c_str());
                }
                std::fprintf(out, "\n");
            }
            std::fprintf(out, "\n");
        }
        std::fclose(out);
    }
    return file;
}

// Sends standard output (the progress dots) to /dev/null while it lives.
class SilencedStdout {
public:
    SilencedStdout() : saved_(::dup(1)) {
        std::fflush(stdout);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~SilencedStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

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

// Decoding alone (the cached test set decoded again and again), at the
// label count of the argument; "tokens" counts tokens per second.
void BM_Decode(benchmark::State& state) {
    const int labels = static_cast<int>(state.range(0));
    Options options;
    options.modelFile = modelPath(labels);
    CrfModel model;
    applier::readModel(model, options);
    DataSet testData;
    {
        SilencedStdout silenced;
        readDataFile(testPath(labels), testData, options);
        applier::apply(model, options, testData);
    }
    for (auto _ : state) {
        model.decodeTestData();
        benchmark::DoNotOptimize(testData.data());
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(kSequences * kTokensPerSequence),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Decode)->Arg(17)->Arg(22)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
