// Expansion of a feature template over a column file, in tokens per second
// on one core:
//
//   template_benchmark COLUMN_FILE TEMPLATE_FILE [benchmark options]
//
// BM_Expand times the expansion alone (sentences already split into
// fields, a fresh predicate dictionary each round, as in a run);
// BM_ReadColumnFile the whole reading of the file, labels and predicate
// lists included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/column_data_reader.h"
#include "core/column_reader.h"
#include "core/feature_template.h"
#include "core/template_expander.h"

namespace {

using namespace mirel;

std::string columnFile;
std::string templateFile;

// The file's sentences, each kept as its own lines and fields.
struct StoredSentence {
    std::vector<std::string> lines;
    ColumnSentence view;
};

std::vector<StoredSentence> readSentences(const std::string& path) {
    ColumnReader reader(path);
    ColumnSentence sentence;
    std::vector<StoredSentence> stored;
    while (reader.next(sentence)) {
        StoredSentence& copy = stored.emplace_back();
        copy.lines.assign(sentence.lines.begin(), sentence.lines.end());
    }
    // Views are made once every line has its final place.
    for (StoredSentence& copy : stored) {
        copy.view.fieldCount = reader.fieldCount();
        for (const std::string& line : copy.lines) {
            copy.view.lines.emplace_back(line);
            std::size_t at = 0;
            while (at < line.size()) {
                at = line.find_first_not_of(" \t", at);
                if (at == std::string::npos) break;
                const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
                copy.view.fields.emplace_back(line.data() + at, end - at);
                at = end;
            }
        }
    }
    return stored;
}

void BM_Expand(benchmark::State& state) {
    const FeatureTemplate featureTemplate = readTemplateFile(templateFile);
    const std::vector<StoredSentence> sentences = readSentences(columnFile);
    std::int64_t tokens = 0;
    for (const StoredSentence& sentence : sentences) tokens += sentence.view.tokenCount();
    std::int32_t distinct = 0;
    for (auto _ : state) {
        PredicateDictionary dictionary;
        TemplateExpander expander(featureTemplate);
        Sequence sequence;
        for (const StoredSentence& sentence : sentences) {
            sequence.assign(static_cast<std::size_t>(sentence.view.tokenCount()), Observation());
            expander.expand(sentence.view, dictionary, sequence);
        }
        distinct = dictionary.count();
        benchmark::DoNotOptimize(sequence.data());
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["predicates"] = static_cast<double>(distinct);
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadColumnFile(benchmark::State& state) {
    const FeatureTemplate featureTemplate = readTemplateFile(templateFile);
    std::int64_t tokens = 0;
    for (auto _ : state) {
        Options options;
        DataSet data;
        // The reader prints a dot per sentence.
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
        readColumnFile(columnFile, featureTemplate, data, options);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        tokens = 0;
        for (const Sequence& sequence : data) tokens += static_cast<std::int64_t>(sequence.size());
    }
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadColumnFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: template_benchmark COLUMN_FILE TEMPLATE_FILE [benchmark options]\n");
        return 2;
    }
    columnFile = argv[1];
    templateFile = argv[2];
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
