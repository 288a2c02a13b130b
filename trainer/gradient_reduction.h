// The adding of the workers' gradients into the caller's array, done by the
// workers themselves: each worker adds its own sums, which are in its own
// cache, to every chunk of the entries, and adds them to a chunk only once
// the worker created before it has added its sums there. Each entry so
// receives the workers' sums in creation order, and the bits are those of
// the caller adding worker after worker. A worker starts as soon as its
// share is done, while later shares may still be running.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "trainer/sequence_logli.h"
#include "trainer/share_queue.h"

namespace mirel::trainer {

class GradientReduction {
public:
    // Entries per chunk: small enough that the workers follow one another
    // closely, large enough that waiting costs little beside the adding.
    static constexpr std::size_t kChunkEntries = 8192;

    // Once: the workers' sums and queues in creation order, the number of
    // entries (F) and of entries per chunk.
    void bind(std::vector<const SequenceWorkspace*> sums, std::vector<ShareQueue*> queues, std::size_t entries,
              std::size_t chunkEntries = kChunkEntries);
    // Before any thread of a run starts.
    void reset();
    // The caller, once its own terms are in `gradient`: the workers may add
    // theirs. Or, when the run is given up, cancel(): they add nothing.
    void release(double* gradient);
    void cancel();
    // Worker `worker`: waits until its share is closed and the caller has
    // released or cancelled, then adds its sums to every chunk it has not
    // added them to yet, each after the worker before it.
    void addSums(std::size_t worker);
    // Worker `worker`, with nothing else to do: adds its sums to its next
    // chunk when its share is closed, the caller has released and the
    // worker before it is past that chunk, and returns whether it did.
    bool addNextChunk(std::size_t worker);
    // Worker `worker`, leaving a run without its sums (a failure ends the
    // run): the workers after it need not wait for it.
    void skip(std::size_t worker);

private:
    enum State { kWaiting, kReleased, kCancelled };
    // Chunks a worker has added its sums to, alone on its cache line.
    struct alignas(64) Progress {
        std::atomic<std::size_t> chunks{0};
    };

    bool mayAdd(std::size_t worker, std::size_t chunk) const;
    void addChunk(std::size_t worker, std::size_t chunk);

    std::vector<const SequenceWorkspace*> sums_;
    std::vector<ShareQueue*> queues_;
    std::size_t entries_ = 0;
    std::size_t chunkEntries_ = kChunkEntries;
    std::size_t chunks_ = 0;
    std::vector<Progress> progress_;  // per worker; written by that worker only
    double* gradient_ = nullptr;      // written before the state turns kReleased
    std::atomic<int> state_{kWaiting};
};

}  // namespace mirel::trainer
