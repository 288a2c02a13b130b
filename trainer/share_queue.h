// The sequences of one worker's share, taken in order by that worker, while
// workers done with their own shares run the passes of sequences a little
// ahead of it. A sequence's passes depend only on the weights, the settings
// and the slot table, so who runs them changes no bit; its terms, which go
// into the share's sums, are always added by the share's own worker, in
// order.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/sequence.h"
#include "trainer/sequence_logli.h"
#include "trainer/sequence_passes.h"

namespace mirel::trainer {

class ShareQueue {
public:
    // How far ahead of the worker helpers may run passes: the number of
    // buffers that hold passes not yet taken. With one, helpers wait for
    // the worker more often than they run passes for it.
    static constexpr std::size_t kAhead = 4;

    // Buffers shaped for the workspaces of the pool (all alike).
    explicit ShareQueue(const SequenceWorkspace& shape);

    // The share [first, end), open to helpers unless `open` is false,
    // before any thread of the run starts.
    void reset(std::size_t first, std::size_t end, bool open = true);

    // The share's worker takes its sequences first, first + 1, ... in
    // order. take(i) returns null when the worker is to run the passes
    // itself, or the passes of sequence i that a helper ran (waiting for
    // them while they are being written); it rethrows what a helper's
    // passes of sequence i threw.
    SequencePasses* take(std::size_t i);
    // Ends the share for helpers: after the worker's last take, or when the
    // worker stops early.
    void close();

    // A helper with a workspace begun for the same evaluation: runs the
    // passes of the next sequence not taken, when there is one within
    // reach, and returns whether it did. `before`, when set, is called with
    // the sequence first (the pool's test hook); what it or the passes
    // throw goes to the share's worker.
    bool help(const SequenceWorkspace& workspace, const DataSet& data,
              const std::function<void(std::size_t)>& before = {});
    // How many sequences a helper could take now; how many nobody has
    // taken yet; and whether the share may still have some for helpers.
    std::size_t available() const;
    std::size_t remaining() const;
    bool busy() const;

    // How many of the last run's sequences had their passes run by a
    // helper (read after the run).
    std::size_t helped() const { return helped_; }

private:
    struct Buffer {
        explicit Buffer(SequencePasses passes) : passes(std::move(passes)) {}
        std::atomic<std::size_t> readyFor{0};  // sequence + 1 whose passes are written
        std::exception_ptr failure;            // what the helper's passes threw
        SequencePasses passes;
    };

    std::size_t first_ = 0;
    std::size_t end_ = 0;
    // The next sequence not taken by anyone, and the sequence the worker is
    // at (the buffers of those before it are free).
    alignas(64) std::atomic<std::size_t> next_{0};
    alignas(64) std::atomic<std::size_t> cursor_{0};
    std::atomic<bool> open_{false};
    std::size_t helped_ = 0;       // written by the share's worker only
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace mirel::trainer
