// The adding of the workers' gradients into the caller's array, done by the
// workers themselves: worker j adds range j of the entries, each entry
// receiving the workers' sums in creation order, so the bits are those of
// the caller adding worker after worker. A share's sums are added once it
// and every share before it are done, so the adding starts while the last
// shares are still running.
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
    // Worker `part`, with nothing else to do while shares are still open:
    // adds the sums of the next share in creation order to range `part`
    // when that share is closed and the caller has released, and returns
    // whether it did. addPart then adds only the shares after it.
    bool addClosed(std::size_t part);

private:
    enum State { kWaiting, kReleased, kCancelled };

    std::vector<const SequenceWorkspace*> sums_;
    std::vector<ShareQueue*> queues_;
    void addShare(std::size_t share, std::size_t part) const;

    std::size_t entries_ = 0;
    // Per range: how many shares, in creation order, are added to it. Each
    // entry is written by its range's worker only.
    std::vector<std::size_t> added_;
    double* gradient_ = nullptr;  // written before the state turns kReleased
    std::atomic<int> state_{kWaiting};
};

}  // namespace mirel::trainer
