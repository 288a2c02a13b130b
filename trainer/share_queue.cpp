#include "trainer/share_queue.h"

#include <algorithm>
#include <new>

#include "trainer/thread.h"

namespace mirel::trainer {

ShareQueue::ShareQueue(const SequenceWorkspace& shape) {
    for (std::size_t b = 0; b < kAhead; ++b) buffers_.push_back(std::make_unique<Buffer>(shape.makePasses()));
}

void ShareQueue::reset(std::size_t first, std::size_t end, bool open) {
    first_ = first;
    end_ = end;
    next_.store(first, std::memory_order_relaxed);
    cursor_.store(first, std::memory_order_relaxed);
    open_.store(open, std::memory_order_relaxed);
    helped_ = 0;
    kept_ = SIZE_MAX;
    // Marks of an earlier run would stand for the same sequences.
    for (auto& buffer : buffers_) buffer->readyFor.store(0, std::memory_order_relaxed);
}

void ShareQueue::close() { open_.store(false, std::memory_order_release); }

SequencePasses* ShareQueue::take(std::size_t i) {
    // Every sequence before i is done: helpers may reuse their buffers.
    cursor_.store(i, std::memory_order_release);
    bool own = kept_ == i;
    std::size_t expected = i;
    if (!own) own = next_.compare_exchange_strong(expected, i + 1, std::memory_order_acq_rel);
    // The worker also keeps i + 1 when no helper has it yet: a helper that
    // started it now would still be at it when the worker gets there, and
    // the worker would wait. Helpers so take sequences from i + 2 on.
    expected = i + 1;
    if (i + 1 < end_ && next_.compare_exchange_strong(expected, i + 2, std::memory_order_acq_rel)) kept_ = i + 1;
    if (own) return nullptr;
    Buffer& buffer = *buffers_[i % kAhead];
    std::size_t spins = 0;
    while (buffer.readyFor.load(std::memory_order_acquire) != i + 1) spinPause(spins);
    if (buffer.failed) return nullptr;
    ++helped_;
    return &buffer.passes;
}

bool ShareQueue::help(const SequenceWorkspace& workspace, const DataSet& data) {
    std::size_t i = next_.load(std::memory_order_relaxed);
    do {
        // The buffer of i is free once the worker is past i - kAhead.
        if (i >= end_ || i >= cursor_.load(std::memory_order_acquire) + kAhead) return false;
    } while (!next_.compare_exchange_weak(i, i + 1, std::memory_order_acq_rel));
    Buffer& buffer = *buffers_[i % kAhead];
    try {
        workspace.runPasses(data[i], buffer.passes);
        buffer.failed = false;
    } catch (const std::bad_alloc&) {
        // Only the buffer's growth allocates, before anything is summed:
        // the worker runs the passes itself.
        buffer.failed = true;
    }
    buffer.readyFor.store(i + 1, std::memory_order_release);
    return true;
}

std::size_t ShareQueue::available() const {
    const std::size_t next = next_.load(std::memory_order_relaxed);
    const std::size_t reach = std::min(end_, cursor_.load(std::memory_order_relaxed) + kAhead);
    return next < reach ? reach - next : 0;
}

std::size_t ShareQueue::remaining() const {
    const std::size_t next = next_.load(std::memory_order_relaxed);
    return next < end_ ? end_ - next : 0;
}

bool ShareQueue::busy() const {
    return open_.load(std::memory_order_acquire) && next_.load(std::memory_order_relaxed) < end_;
}

}  // namespace mirel::trainer
