// The adding of the workers' gradients into the caller's array, done by the
// workers themselves as soon as every share is done: worker j adds range j
// of the entries, each entry receiving the workers' sums in creation order,
// so the bits are those of the caller adding worker after worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "trainer/sequence_logli.h"
#include "trainer/share_queue.h"

namespace mirel::trainer {

class GradientReduction {
public:
    // Once: the workers' sums and queues in creation order, and the number
    // of entries (F).
    void bind(std::vector<const SequenceWorkspace*> sums, std::vector<ShareQueue*> queues, std::size_t entries);
    // Before any thread of a run starts.
    void reset();
    // The caller, once its own terms are in `gradient`: the workers may add
    // theirs. Or, when the run is given up, cancel(): they add nothing.
    void release(double* gradient);
    void cancel();
    // Worker `part`: waits until every share is closed and the caller has
    // released or cancelled, then adds range `part` of the entries.
    void addPart(std::size_t part);

private:
    enum State { kWaiting, kReleased, kCancelled };

    std::vector<const SequenceWorkspace*> sums_;
    std::vector<ShareQueue*> queues_;
    std::size_t entries_ = 0;
    double* gradient_ = nullptr;  // written before the state turns kReleased
    std::atomic<int> state_{kWaiting};
};

}  // namespace mirel::trainer
