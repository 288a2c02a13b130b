#include "trainer/gradient_reduction.h"

#include <algorithm>
#include <utility>

#include "trainer/thread.h"

namespace mirel::trainer {

void GradientReduction::bind(std::vector<const SequenceWorkspace*> sums, std::vector<ShareQueue*> queues,
                             std::size_t entries) {
    sums_ = std::move(sums);
    queues_ = std::move(queues);
    entries_ = entries;
}

void GradientReduction::reset() {
    gradient_ = nullptr;
    state_.store(kWaiting, std::memory_order_relaxed);
}

void GradientReduction::release(double* gradient) {
    gradient_ = gradient;
    state_.store(kReleased, std::memory_order_release);
}

void GradientReduction::cancel() { state_.store(kCancelled, std::memory_order_release); }

void GradientReduction::addPart(std::size_t part) {
    std::size_t spins = 0;
    int state = kWaiting;
    while ((state = state_.load(std::memory_order_acquire)) == kWaiting) spinPause(spins);
    if (state == kCancelled) return;
    // A share is closed once its worker has added its last sequence.
    for (const ShareQueue* queue : queues_) {
        while (!queue->closed()) spinPause(spins);
    }
    const std::size_t parts = sums_.size();
    const std::size_t chunk = (entries_ + parts - 1) / parts;
    const std::size_t first = std::min(entries_, part * chunk);
    const std::size_t end = std::min(entries_, first + chunk);
    for (const SequenceWorkspace* sums : sums_) sums->addGradientTo(gradient_, first, end);
}

}  // namespace mirel::trainer
