// The adding of the workers' gradients into the caller's array, done by the
// workers themselves, chunk by chunk of the entries. A worker's sums go into
// a chunk only once the sums of the worker created before it are there, so
// each entry receives the workers' sums in creation order and the bits are
// those of the caller adding worker after worker. Each worker adds its own
// sums, which are in its own cache, as soon as its share is done, while
// later shares may still be running; once done with its own chunks it adds
// the sums of workers still at theirs to their last chunks.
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
    // released or cancelled, then adds its sums to the chunks no other
    // thread has taken, in order, and the sums of others to the chunks it
    // can take, until every chunk is taken.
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
    // Whether a worker's sums are in a chunk: not yet, being added, added.
    // Alone on its cache line.
    enum ChunkProgress { kFree, kTaken, kAdded };
    struct alignas(64) ChunkState {
        std::atomic<int> state{kFree};
    };

    ChunkState& at(std::size_t worker, std::size_t chunk) { return chunkStates_[worker * chunks_ + chunk]; }
    const ChunkState& at(std::size_t worker, std::size_t chunk) const {
        return chunkStates_[worker * chunks_ + chunk];
    }
    bool ready(std::size_t worker, std::size_t chunk) const;
    // Adds the sums of `worker` to `chunk` unless another thread has taken
    // it; returns whether it did.
    bool tryAdd(std::size_t worker, std::size_t chunk);
    // Adds the sums of `worker` to its first chunk not taken, when that one
    // is ready; returns whether it did.
    bool addOwnChunk(std::size_t worker);
    bool addOthersChunk(std::size_t worker);

    std::vector<const SequenceWorkspace*> sums_;
    std::vector<ShareQueue*> queues_;
    std::size_t entries_ = 0;
    std::size_t chunkEntries_ = kChunkEntries;
    std::size_t chunks_ = 0;
    std::vector<ChunkState> chunkStates_;  // per worker, per chunk
    std::atomic<std::size_t> taken_{0};    // chunks taken in this run
    double* gradient_ = nullptr;           // written before the state turns kReleased
    std::atomic<int> state_{kWaiting};
};

}  // namespace mirel::trainer
