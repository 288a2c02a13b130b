// Decoding alone, at several label counts. The timed loop holds what the
// tagger does between reading the test data (state-feature cache built) and
// evaluating it, CrfModel::decodeTestData: the decoder's preparation (edge
// potentials, the weighted state-feature table) and then, for every
// sequence, the state potentials of each position, the best-path search and
// the backtracking. "Sequences" times the per-sequence part alone on a
// decoder prepared once. Loading the model, reading the test file and
// building its cache stay outside; "tokens" is tokens per second.
//
//   decode_benchmark [benchmark flags] [MODEL_FILE TEST_FILE]...
//
// Without files the synthetic models of 500k features at 17, 22 and 100
// labels are decoded; each pair of files given is decoded instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "applier/model_application.h"
#include "applier/model_reader.h"
#include "bench/silenced_stdout.h"
#include "bench/synthetic_files.h"
#include "core/column_data_reader.h"
#include "core/crf_model.h"
#include "core/model_labels.h"
#include "core/program_exit.h"

namespace {

using namespace mirel;

// A model with its test data read and cached, as Mirel_tag holds them
// before decoding.
struct LoadedRun {
    Options options;
    CrfModel model;
    DataSet testData;
    std::size_t tokens = 0;
};

std::unique_ptr<LoadedRun> loadRun(const std::string& modelFile, const std::string& testFile) {
    auto run = std::make_unique<LoadedRun>();
    run->options.modelFile = modelFile;
    run->options.testFile = testFile;
    bench::SilencedStdout silenced;
    applier::readModel(run->model, run->options);
    const std::int32_t modelLabels = run->options.labelDictionary.count();
    readExamples(testFile, run->testData, run->options);
    keepModelLabels(run->options, modelLabels, run->testData, testFile);
    applier::apply(run->model, run->options, run->testData);
    for (const Sequence& sequence : run->testData) run->tokens += sequence.size();
    return run;
}

void setTokenRate(benchmark::State& state, const LoadedRun& run) {
    state.counters["labels"] = run.options.labelCount;
    state.counters["tokens"] =
        benchmark::Counter(static_cast<double>(run.tokens), benchmark::Counter::kIsIterationInvariantRate);
}

void decodeWhole(benchmark::State& state, LoadedRun* run) {
    for (auto _ : state) {
        run->model.decodeTestData();
        benchmark::DoNotOptimize(run->testData.data());
    }
    setTokenRate(state, *run);
}

void decodeSequences(benchmark::State& state, LoadedRun* run) {
    ViterbiDecoder& decoder = *run->model.decoder;
    decoder.prepare(run->model.generator);
    for (auto _ : state) {
        for (Sequence& sequence : run->testData) decoder.decodeSequence(sequence);
        benchmark::DoNotOptimize(run->testData.data());
    }
    setTokenRate(state, *run);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 1; i + 1 < argc; i += 2) pairs.emplace_back(argv[i], argv[i + 1]);
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [benchmark flags] [MODEL_FILE TEST_FILE]...\n", argv[0]);
        return 1;
    }
    std::vector<std::string> names;
    if (pairs.empty()) {
        for (const int labels : {17, 22, 100}) {
            pairs.emplace_back(bench::syntheticModelPath(labels), bench::syntheticTestPath(labels));
            names.push_back("synthetic" + std::to_string(labels));
        }
    } else {
        for (const auto& pair : pairs) names.push_back(std::filesystem::path(pair.second).stem().string());
    }
    std::vector<std::unique_ptr<LoadedRun>> runs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        try {
            runs.push_back(loadRun(pairs[i].first, pairs[i].second));
        } catch (const ProgramExit& exit) {
            std::fprintf(stderr, "%s: cannot decode %s with %s:%s\n", argv[0], pairs[i].second.c_str(),
                         pairs[i].first.c_str(), exit.what());
            return 1;
        }
        benchmark::RegisterBenchmark(("BM_Decode/" + names[i]).c_str(), decodeWhole, runs.back().get())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DecodeSequences/" + names[i]).c_str(), decodeSequences, runs.back().get())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
