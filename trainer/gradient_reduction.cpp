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
    added_.assign(sums_.size(), 0);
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
    // A share is closed once its worker has added its last sequence; the
    // shares already added by addClosed are not added again.
    for (std::size_t& share = added_[part]; share < sums_.size(); ++share) {
        while (!queues_[share]->closed()) spinPause(spins);
        addShare(share, part);
    }
}

bool GradientReduction::addClosed(std::size_t part) {
    std::size_t& share = added_[part];
    if (share == sums_.size() || state_.load(std::memory_order_acquire) != kReleased ||
        !queues_[share]->closed()) {
        return false;
    }
    addShare(share++, part);
    return true;
}

void GradientReduction::addShare(std::size_t share, std::size_t part) const {
    const std::size_t parts = sums_.size();
    const std::size_t chunk = (entries_ + parts - 1) / parts;
    const std::size_t first = std::min(entries_, part * chunk);
    const std::size_t end = std::min(entries_, first + chunk);
    sums_[share]->addGradientTo(gradient_, first, end);
}

}  // namespace mirel::trainer
