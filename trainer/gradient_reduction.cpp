#include "trainer/gradient_reduction.h"

#include <algorithm>
#include <utility>

#include "trainer/thread.h"

namespace mirel::trainer {

void GradientReduction::bind(std::vector<const SequenceWorkspace*> sums, std::vector<ShareQueue*> queues,
                             std::size_t entries, std::size_t chunkEntries) {
    sums_ = std::move(sums);
    queues_ = std::move(queues);
    entries_ = entries;
    chunkEntries_ = std::max<std::size_t>(1, chunkEntries);
    chunks_ = (entries_ + chunkEntries_ - 1) / chunkEntries_;
    chunkStates_ = std::vector<ChunkState>(sums_.size() * chunks_);
}

void GradientReduction::reset() {
    gradient_ = nullptr;
    for (ChunkState& chunk : chunkStates_) chunk.state.store(kFree, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
    state_.store(kWaiting, std::memory_order_relaxed);
}

void GradientReduction::release(double* gradient) {
    gradient_ = gradient;
    state_.store(kReleased, std::memory_order_release);
}

void GradientReduction::cancel() { state_.store(kCancelled, std::memory_order_release); }

// A chunk another thread has taken is left to it.
void GradientReduction::skip(std::size_t worker) {
    std::size_t taken = 0;
    for (std::size_t chunk = 0; chunk < chunks_; ++chunk) {
        int expected = kFree;
        if (at(worker, chunk).state.compare_exchange_strong(expected, kAdded, std::memory_order_acq_rel)) ++taken;
    }
    taken_.fetch_add(taken, std::memory_order_relaxed);
}

// Whether the sums of `worker` may go into `chunk`: the worker before it
// has added its own there.
bool GradientReduction::ready(std::size_t worker, std::size_t chunk) const {
    return worker == 0 || at(worker - 1, chunk).state.load(std::memory_order_acquire) == kAdded;
}

bool GradientReduction::tryAdd(std::size_t worker, std::size_t chunk) {
    std::atomic<int>& state = at(worker, chunk).state;
    int expected = kFree;
    if (!state.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel)) return false;
    taken_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t first = chunk * chunkEntries_;
    sums_[worker]->addGradientTo(gradient_, first, std::min(entries_, first + chunkEntries_));
    state.store(kAdded, std::memory_order_release);
    return true;
}

bool GradientReduction::addOwnChunk(std::size_t worker) {
    for (std::size_t chunk = 0; chunk < chunks_; ++chunk) {
        const int state = at(worker, chunk).state.load(std::memory_order_acquire);
        if (state != kFree) continue;
        return ready(worker, chunk) && tryAdd(worker, chunk);
    }
    return false;
}

// A chunk of another worker whose share is done, from the last chunks on,
// which that worker comes to last.
bool GradientReduction::addOthersChunk(std::size_t worker) {
    for (std::size_t other = 0; other < sums_.size(); ++other) {
        if (other == worker || !queues_[other]->closed()) continue;
        for (std::size_t chunk = chunks_; chunk-- > 0;) {
            if (at(other, chunk).state.load(std::memory_order_relaxed) == kFree && ready(other, chunk) &&
                tryAdd(other, chunk)) {
                return true;
            }
        }
    }
    return false;
}

void GradientReduction::addSums(std::size_t worker) {
    std::size_t spins = 0;
    int state = kWaiting;
    while ((state = state_.load(std::memory_order_acquire)) == kWaiting) spinPause(spins);
    if (state == kCancelled) return;
    // A share is closed once its worker has added its last sequence.
    while (!queues_[worker]->closed()) spinPause(spins);
    // Its own chunks first, in order, then those of workers still at theirs,
    // until every chunk is taken.
    const std::size_t all = chunkStates_.size();
    while (taken_.load(std::memory_order_relaxed) < all) {
        if (addOwnChunk(worker) || addOthersChunk(worker)) {
            spins = 0;
        } else {
            spinPause(spins);
        }
    }
}

bool GradientReduction::addNextChunk(std::size_t worker) {
    if (state_.load(std::memory_order_acquire) != kReleased || !queues_[worker]->closed()) return false;
    return addOwnChunk(worker);
}

}  // namespace mirel::trainer
