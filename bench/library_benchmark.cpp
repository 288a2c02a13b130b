// Tagging through the library (mirel::Model::tag) with the model and test
// files given: the whole test set in one call, and one call per sequence,
// as a caller tagging sentences as they come does; the difference is the
// cost of a call. The test file is read (its labels dropped) outside the
// timed loop; "tokens" is tokens per second.
//
//   library_benchmark [benchmark flags] MODEL_FILE TEST_FILE
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mirel/error.h"
#include "mirel/model.h"

namespace {

using namespace mirel;

// The sequences of a data file: a line per token, its label first, an
// empty line after each sequence.
std::vector<TokenSequence> readSequences(const std::string& path) {
    std::vector<TokenSequence> sequences(1);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label, predicate;
        if (!(fields >> label)) {
            if (!sequences.back().empty()) sequences.emplace_back();
            continue;
        }
        Token token;
        while (fields >> predicate) token.push_back(predicate);
        sequences.back().push_back(std::move(token));
    }
    if (sequences.back().empty()) sequences.pop_back();
    return sequences;
}

std::size_t tokenCount(const std::vector<TokenSequence>& sequences) {
    std::size_t tokens = 0;
    for (const TokenSequence& sequence : sequences) tokens += sequence.size();
    return tokens;
}

void tagInOneCall(benchmark::State& state, const Model* model, const std::vector<TokenSequence>* sequences) {
    for (auto _ : state) benchmark::DoNotOptimize(model->tag(*sequences));
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokenCount(*sequences)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void tagCallPerSequence(benchmark::State& state, const Model* model, const std::vector<TokenSequence>* sequences) {
    std::vector<TokenSequence> one(1);
    for (auto _ : state) {
        for (const TokenSequence& sequence : *sequences) {
            one[0] = sequence;
            benchmark::DoNotOptimize(model->tag(one));
        }
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokenCount(*sequences)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [benchmark flags] MODEL_FILE TEST_FILE\n", argv[0]);
        return 1;
    }
    try {
        const Model model = Model::load(argv[1]);
        const std::vector<TokenSequence> sequences = readSequences(argv[2]);
        benchmark::RegisterBenchmark("BM_TagInOneCall", tagInOneCall, &model, &sequences)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TagCallPerSequence", tagCallPerSequence, &model, &sequences)
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
    } catch (const Error& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
