// The filling of the pool's slot table at new weights by several threads:
// the workers of a run, before anything else they do (no thread of its own
// is woken for it, and the caller works on meanwhile), or the caller and
// its helpers between evaluations. The table is cut into chunks that the
// threads take as they come, so that one woken late or running slowly
// holds up nobody. No thread reads the table before every chunk is filled.
#pragma once

#include <atomic>
#include <cstddef>

#include "trainer/feature_table.h"

namespace mirel::trainer {

class TableFill {
public:
    // Slots per chunk: a few dozen chunks on a real corpus.
    static constexpr std::size_t kChunkSlots = 8192;

    // Before the run's threads start: `table`, laid out, to be filled at
    // `weights`.
    void begin(FeatureTable& table, const double* weights);
    // One of the threads: fills chunks until none is left, then waits until
    // every chunk is filled; what the fills wrote is then seen.
    void fillAndWait();

private:
    FeatureTable* table_ = nullptr;
    const double* weights_ = nullptr;
    std::size_t chunks_ = 0;
    alignas(64) std::atomic<std::size_t> next_{0};
    alignas(64) std::atomic<std::size_t> filled_{0};
};

}  // namespace mirel::trainer
