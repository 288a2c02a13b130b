// One evaluation of the log-likelihood and its gradient by the plain engine
// (the path of layouts the fast one does not take), on one worker thread, on
// a real training file. The model is built as Mirel_fit builds it at the
// default thresholds; one state feature then gets the value 2, which leaves
// the slot table without its fast layout, so every sequence goes the plain
// way. "tokens" is training tokens per second.
//
//   plain_engine_benchmark [benchmark flags] TRAINING_FILE  (or MIREL_BENCH_DATA=TRAINING_FILE)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/silenced_stdout.h"
#include "core/crf_model.h"
#include "core/data_reader.h"
#include "core/options.h"
#include "core/program_exit.h"
#include "trainer/context_dictionary_builder.h"
#include "trainer/feature_extraction.h"
#include "trainer/feature_pruning.h"
#include "trainer/lbfgs_trainer.h"
#include "trainer/slot_table.h"

namespace {

using namespace mirel;

struct PlainRun {
    Options options;
    DataSet data;
    CrfModel model;
    trainer::LbfgsTrainer trainer;
    std::vector<double> gradient;
    std::size_t tokens = 0;
};

// False when the file cannot be read, holds no sequence or still gives the
// fast layout.
bool buildPlainRun(PlainRun& run, const std::string& path) {
    bench::SilencedStdout quiet;
    try {
        readDataFile(path, run.data, run.options);
    } catch (const ProgramExit&) {
        return false;
    }
    if (run.data.empty()) return false;
    run.options.debugLevel = 0;
    run.model.options = &run.options;
    FeatureGenerator& generator = run.model.generator;
    generator.trainData = &run.data;
    generator.options = &run.options;
    generator.dictionary = &run.model.contexts;
    trainer::buildDictionary(run.data, run.model.contexts);
    trainer::extractFeatures(generator);
    trainer::pruneContextPredicates(generator);
    generator.buildStateCaches();
    generator.buildEdgeCache();
    for (Feature& feature : generator.features) {
        if (feature.kind == kStateFeature) {
            feature.value = 2.0f;
            break;
        }
    }
    run.trainer.bindObjective(generator);
    run.trainer.createWorkers(1);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> weight(-0.2, 0.2);
    for (double& value : generator.weights) value = weight(random);
    trainer::SlotTable table;
    table.build(generator, generator.weights.data());
    if (table.fastLayout()) return false;
    run.gradient.assign(generator.weights.size(), 0.0);
    for (const Sequence& sequence : run.data) run.tokens += sequence.size();
    return true;
}

void BM_PlainEvaluation(benchmark::State& state, PlainRun* run) {
    const double* weights = run->model.generator.weights.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(run->trainer.evaluateObjective(weights, run->gradient.data(), 1));
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(run->tokens) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["features"] = static_cast<double>(run->model.generator.featureCount());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* path = argc > 1 ? argv[1] : std::getenv("MIREL_BENCH_DATA");
    if (!path) {
        std::fprintf(stderr, "usage: %s [benchmark flags] TRAINING_FILE (or set MIREL_BENCH_DATA)\n", argv[0]);
        return 1;
    }
    PlainRun run;
    if (!buildPlainRun(run, path)) {
        std::fprintf(stderr, "no plain-layout model from training data %s\n", path);
        return 1;
    }
    benchmark::RegisterBenchmark("BM_PlainEvaluation", BM_PlainEvaluation, &run)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
