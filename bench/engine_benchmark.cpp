// Wall time of one evaluation of the penalised log-likelihood and its
// gradient on a real training file, for 1, 2, 4 and 8 worker threads.
//
//   engine_benchmark TRAINING_FILE [THRESHOLD [THREADS...]]  (or MIREL_BENCH_DATA=TRAINING_FILE)
//
// With THRESHOLD (0 or 1) only that configuration is measured, with THREADS
// only those thread counts. MIREL_BENCH_RUNS sets the number of rounds
// (default 15). The thread counts take turns, so that their medians see the
// same load. In its turn a thread count runs evaluations for 0.2 s and then
// the one timed, as in training, where one evaluation follows another on
// the same workers. The first of the turn finds processors that were idle
// during the other thread counts' turns, and caches filled by their
// working sets: a shared machine takes some 0.1 s to give the workers their
// full speed again. Its median is shown apart.
//
// The model is built here with the extraction rule of the trainer (a
// predicate seen more than r times gives a feature for every label it was
// seen with more than f times), once with the default thresholds r = f = 1
// and once with r = f = 0.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/data_reader.h"
#include "core/feature_generator.h"
#include "core/options.h"
#include "core/program_exit.h"
#include "trainer/lbfgs_trainer.h"

namespace {

using namespace mirel;

// Runs `action` with standard output sent to /dev/null (the reader and the
// cache builder print progress dots).
template <typename Action>
void quietly(Action action) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    action();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
}

struct Model {
    Options options;
    DataSet data;
    FeatureGenerator generator;
    std::size_t tokens = 0;
    std::size_t cachedStateFeatures = 0;
};

void buildModel(Model& model, const std::string& path, int contextThreshold, int featureThreshold) {
    bool read = false;
    quietly([&] {
        try {
            readDataFile(path, model.data, model.options);
            read = true;
        } catch (const ProgramExit&) {
        }
    });
    if (!read || model.data.empty()) {
        std::fprintf(stderr, "cannot read training data from %s\n", path.c_str());
        std::exit(1);
    }
    model.options.rareContextThreshold = contextThreshold;
    model.options.rareFeatureThreshold = featureThreshold;
    FeatureGenerator& generator = model.generator;
    generator.options = &model.options;
    generator.trainData = &model.data;

    const std::int32_t labels = model.options.labelCount;
    for (std::int32_t a = 0; a < labels; ++a) {
        for (std::int32_t b = 0; b < labels; ++b) {
            Feature edge(a, b);
            generator.addFeature(edge);
        }
    }
    std::unordered_map<std::int32_t, std::pair<int, std::map<std::int32_t, int>>> counts;
    for (const Sequence& sequence : model.data) {
        for (const Observation& observation : sequence) {
            for (const std::int32_t predicate : observation.predicates) {
                auto& entry = counts[predicate];
                ++entry.first;
                ++entry.second[observation.label];
            }
        }
    }
    for (const Sequence& sequence : model.data) {
        for (const Observation& observation : sequence) {
            for (const std::int32_t predicate : observation.predicates) {
                const auto& entry = counts[predicate];
                if (entry.first <= contextThreshold) continue;
                if (entry.second.at(observation.label) <= featureThreshold) continue;
                Feature state(observation.label, std::string(model.options.predicateDictionary.text(predicate)));
                if (generator.findFeature(state) == -1) generator.addFeature(state);
            }
        }
    }
    quietly([&] {
        generator.cacheStateFeatures(model.data);
        generator.buildEdgeCache();
    });
    for (const Sequence& sequence : model.data) {
        model.tokens += sequence.size();
        for (const Observation& observation : sequence) {
            for (const std::int32_t group : observation.stateFeatures) {
                model.cachedStateFeatures += generator.stateFeatureGroup(group).size();
            }
        }
    }
}

struct Seconds {
    double wall;
    double cpu;  // of all threads of the process
};

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Seconds secondsOfOneEvaluation(trainer::LbfgsTrainer& trainer, Model& model, std::vector<double>& gradient) {
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    trainer.evaluateObjective(model.generator.weights.data(), gradient.data(), 1);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall, processCpuSeconds() - cpuStart};
}

void measure(const std::string& path, int contextThreshold, int featureThreshold,
             const std::vector<std::int32_t>& threadCounts, int runs) {
    Model model;
    buildModel(model, path, contextThreshold, featureThreshold);
    model.options.debugLevel = 0;
    std::printf("\n-r %d -f %d: %zu sequences, %zu tokens, %d labels, %d features, %zu cached state features\n",
                contextThreshold, featureThreshold, model.data.size(), model.tokens,
                model.options.labelCount, model.generator.featureCount(), model.cachedStateFeatures);
    // CPU time is that of all threads together: it shows the work apart from
    // waiting on a shared machine.
    std::printf("%8s %12s %10s %14s %10s %16s %18s\n", "threads", "median (ms)", "best (ms)", "tokens/s",
                "speed-up", "median cpu (ms)", "first of turn (ms)");

    // The thread counts take turns so that all of them meet the same spells
    // of load on a shared machine.
    struct Setting {
        std::int32_t threads;
        std::unique_ptr<trainer::LbfgsTrainer> trainer;
        std::vector<double> times;
        std::vector<double> cpuTimes;
        std::vector<double> firstTimes;
    };
    constexpr double kWarmUpSeconds = 0.2;
    std::vector<Setting> settings;
    for (std::int32_t threads : threadCounts) {
        Setting& setting =
            settings.emplace_back(Setting{threads, std::make_unique<trainer::LbfgsTrainer>(), {}, {}, {}});
        setting.trainer->bindObjective(model.generator);  // allocates the weights
        setting.trainer->createWorkers(threads);
    }
    std::mt19937 random(1);
    std::uniform_real_distribution<double> weight(-0.2, 0.2);
    for (double& value : model.generator.weights) value = weight(random);
    std::vector<double> gradient(model.generator.weights.size());
    // A first evaluation sizes the working sets.
    for (Setting& setting : settings) secondsOfOneEvaluation(*setting.trainer, model, gradient);
    for (int run = 0; run < runs; ++run) {
        for (Setting& setting : settings) {
            double warmUp = secondsOfOneEvaluation(*setting.trainer, model, gradient).wall;
            setting.firstTimes.push_back(warmUp);
            while (warmUp < kWarmUpSeconds) warmUp += secondsOfOneEvaluation(*setting.trainer, model, gradient).wall;
            const Seconds seconds = secondsOfOneEvaluation(*setting.trainer, model, gradient);
            setting.times.push_back(seconds.wall);
            setting.cpuTimes.push_back(seconds.cpu);
        }
    }
    double single = 0.0;
    for (Setting& setting : settings) {
        std::vector<double>& times = setting.times;
        std::vector<double>& cpuTimes = setting.cpuTimes;
        std::vector<double>& firstTimes = setting.firstTimes;
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        std::sort(firstTimes.begin(), firstTimes.end());
        const double median = times[times.size() / 2];
        if (single == 0.0) single = median;
        std::printf("%8d %12.1f %10.1f %14.0f %9.2fx %16.1f %18.1f\n", setting.threads, median * 1000.0,
                    times.front() * 1000.0, static_cast<double>(model.tokens) / median, single / median,
                    cpuTimes[cpuTimes.size() / 2] * 1000.0, firstTimes[firstTimes.size() / 2] * 1000.0);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : std::getenv("MIREL_BENCH_DATA");
    if (!path) {
        std::fprintf(stderr, "usage: %s TRAINING_FILE (or set MIREL_BENCH_DATA)\n", argv[0]);
        return 1;
    }
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    std::vector<std::int32_t> threadCounts;
    for (int i = 3; i < argc; ++i) threadCounts.push_back(std::atoi(argv[i]));
    if (threadCounts.empty()) threadCounts = {1, 2, 4, 8};
    const char* runsText = std::getenv("MIREL_BENCH_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 15;
    if (only != 0) measure(path, 1, 1, threadCounts, runs);
    if (only != 1) measure(path, 0, 0, threadCounts, runs);
    return 0;
}
