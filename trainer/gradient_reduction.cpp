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
    progress_ = std::vector<Progress>(sums_.size());
}

void GradientReduction::reset() {
    gradient_ = nullptr;
    for (Progress& progress : progress_) progress.chunks.store(0, std::memory_order_relaxed);
    state_.store(kWaiting, std::memory_order_relaxed);
}

void GradientReduction::release(double* gradient) {
    gradient_ = gradient;
    state_.store(kReleased, std::memory_order_release);
}

void GradientReduction::cancel() { state_.store(kCancelled, std::memory_order_release); }

void GradientReduction::skip(std::size_t worker) {
    progress_[worker].chunks.store(chunks_, std::memory_order_release);
}

// Whether `worker` may add its sums to `chunk` now that the caller has
// released: the worker before it has added its own there.
bool GradientReduction::mayAdd(std::size_t worker, std::size_t chunk) const {
    return worker == 0 || progress_[worker - 1].chunks.load(std::memory_order_acquire) > chunk;
}

void GradientReduction::addChunk(std::size_t worker, std::size_t chunk) {
    const std::size_t first = chunk * chunkEntries_;
    sums_[worker]->addGradientTo(gradient_, first, std::min(entries_, first + chunkEntries_));
    progress_[worker].chunks.store(chunk + 1, std::memory_order_release);
}

void GradientReduction::addSums(std::size_t worker) {
    std::size_t spins = 0;
    int state = kWaiting;
    while ((state = state_.load(std::memory_order_acquire)) == kWaiting) spinPause(spins);
    if (state == kCancelled) return;
    // A share is closed once its worker has added its last sequence.
    while (!queues_[worker]->closed()) spinPause(spins);
    for (std::size_t chunk = progress_[worker].chunks.load(std::memory_order_relaxed); chunk < chunks_; ++chunk) {
        while (!mayAdd(worker, chunk)) spinPause(spins);
        addChunk(worker, chunk);
    }
}

bool GradientReduction::addNextChunk(std::size_t worker) {
    const std::size_t chunk = progress_[worker].chunks.load(std::memory_order_relaxed);
    if (chunk == chunks_ || state_.load(std::memory_order_acquire) != kReleased || !queues_[worker]->closed() ||
        !mayAdd(worker, chunk)) {
        return false;
    }
    addChunk(worker, chunk);
    return true;
}

}  // namespace mirel::trainer
