// Telling whether the key hashes of a model's feature lines hold a repeat,
// as the tagger does once it has read the lines of the features it keeps:
// 452,593 distinct hashes, the feature lines of the CoNLL-2000 model.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "applier/repeated_hashes.h"

namespace {

std::vector<std::uint64_t> distinctHashes(std::size_t count) {
    std::vector<std::uint64_t> hashes(count);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t& hash : hashes) {
        // splitmix64: distinct outputs for distinct states.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        hash = z ^ (z >> 31);
    }
    return hashes;
}

void BM_AnyRepeated(benchmark::State& state) {
    const std::vector<std::uint64_t> hashes = distinctHashes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(mirel::applier::anyRepeated(hashes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnyRepeated)->Arg(452593)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
