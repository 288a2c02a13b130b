/*
 * Threads claim chunk numbers from one counter and report finished chunks on another; begin must
 * have returned before any of them enters fillAndWait.
 */
#include "trainer/table_fill.h"

#include <algorithm>

#include "trainer/thread.h"

namespace mirel::trainer {

void TableFill::begin(FeatureTable& table, const double* weights) {
    table_ = &table;
    weights_ = weights;
    // Rounds down, but to at least one chunk: 20000 slots make 2 chunks, 100 slots make 1.
    chunks_ = std::max<std::size_t>(1, table.slotCount() / kChunkSlots);
    next_.store(0, std::memory_order_relaxed);
    filled_.store(0, std::memory_order_relaxed);
}

void TableFill::fillAndWait() {
    for (std::size_t chunk = next_.fetch_add(1, std::memory_order_relaxed); chunk < chunks_;
         chunk = next_.fetch_add(1, std::memory_order_relaxed)) {
        table_->fill(weights_, chunk, chunks_);
        filled_.fetch_add(1, std::memory_order_release);
    }
    std::size_t spins = 0;
    while (filled_.load(std::memory_order_acquire) < chunks_) spinPause(spins);
}

}  // namespace mirel::trainer
