#include "trainer/share_queue.h"

#include <algorithm>

#include "trainer/thread.h"

namespace mirel::trainer {

ShareQueue::ShareQueue(const SequenceWorkspace& shape) {
    for (std::size_t b = 0; b < kAhead; ++b) buffers_.push_back(std::make_unique<Buffer>(shape.makePasses()));
}

void ShareQueue::reset(std::size_t first, std::size_t end, bool open) {
    first_ = first;
    end_ = end;
    next_ = first;
    cursor_ = first;
    open_ = open;
    helped_ = 0;
    // Marks of an earlier run would stand for the same sequences, and passes
    // a failed run left untaken would add their edge counts to the next.
    for (auto& buffer : buffers_) {
        buffer->readyFor = 0;
        buffer->passes.clearEdgeCounts();
    }
}

void ShareQueue::close() { open_ = false; }

SequencePasses* ShareQueue::take(std::size_t i) {
    cursor_ = i;  // every sequence before i is done: helpers may reuse their buffers
    std::size_t expected = i;
    if (next_.compare_exchange_strong(expected, i + 1)) return nullptr;
    Buffer& buffer = *buffers_[i % kAhead];
    std::size_t spins = 0;
    while (buffer.readyFor.load() != i + 1) spinPause(spins);
    if (buffer.failure) std::rethrow_exception(buffer.failure);
    ++helped_;
    return &buffer.passes;
}

bool ShareQueue::help(const SequenceWorkspace& workspace, const DataSet& data,
                      const std::function<void(std::size_t)>& before) {
    std::size_t i = next_.load();
    do {
        // The buffer of i is free once the worker is past i - kAhead.
        if (i >= end_ || i >= cursor_.load() + kAhead) return false;
    } while (!next_.compare_exchange_weak(i, i + 1));
    Buffer& buffer = *buffers_[i % kAhead];
    buffer.failure = nullptr;
    try {
        if (before) before(i);
        workspace.runPasses(data[i], buffer.passes);
    } catch (...) {
        buffer.failure = std::current_exception();
    }
    buffer.readyFor = i + 1;
    return true;
}

std::size_t ShareQueue::available() const {
    const std::size_t next = next_.load();
    const std::size_t reach = std::min(end_, cursor_.load() + kAhead);
    return next < reach ? reach - next : 0;
}

std::size_t ShareQueue::remaining() const {
    const std::size_t next = next_.load();
    return next < end_ ? end_ - next : 0;
}

bool ShareQueue::busy() const { return open_.load() && next_.load() < end_; }

}  // namespace mirel::trainer
