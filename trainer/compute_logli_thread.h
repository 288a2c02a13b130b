// A worker of the trainer's pool: sums log P(y | x) and the gradient of one
// contiguous share of the training sequences, on a thread of its own, after
// filling its chunks of the slot table when the run's weights are new. It
// runs the passes of sequences of other shares, ahead of their workers
// (ShareQueue): now and then while its own share is ahead of theirs, and
// all the time once its own share is done. It adds its own gradient into
// the caller's, after the worker before it, and then the last chunks of
// workers still at theirs (GradientReduction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/feature_generator.h"
#include "trainer/gradient_reduction.h"
#include "trainer/sequence_logli.h"
#include "trainer/share_queue.h"
#include "trainer/table_fill.h"
#include "trainer/thread.h"

namespace mirel::trainer {

class CThread_compute_logli : public thread {
public:
    // Sizes the working set for the generator's labels and features, which
    // must not change while the worker lives.
    explicit CThread_compute_logli(const FeatureGenerator& generator);

    // Once, when the pool is complete: `peers` are the queues of the pool's
    // workers (its own among them), which it helps; it is worker `part` of
    // the pool's `reduction`.
    void joinPool(std::vector<ShareQueue*> peers, GradientReduction& reduction, std::size_t part);
    // Sets the share [firstSequence, endSequence) of the generator's training
    // data, the weights of the next run and the table of the features at
    // those weights; an empty share sums to zero. With `fill`, the run first
    // fills chunks of the table and waits until all are filled.
    void assign(std::size_t firstSequence, std::size_t endSequence, const double* weights,
                const FeatureTable* table, TableFill* fill = nullptr);
    ShareQueue& queue() { return queue_; }

    // Results of the last run.
    double logli() const { return logli_; }
    const SequenceWorkspace& workspace() const { return workspace_; }

protected:
    void run() override;

private:
    void sumShare();
    void helpLagging(std::size_t done);
    void helpPeers();

    const FeatureGenerator& generator_;
    std::size_t firstSequence_ = 0;
    std::size_t endSequence_ = 0;
    const double* weights_ = nullptr;
    const FeatureTable* table_ = nullptr;
    TableFill* fill_ = nullptr;
    double logli_ = 0.0;
    SequenceWorkspace workspace_;
    ShareQueue queue_;
    std::vector<ShareQueue*> peers_;
    GradientReduction* reduction_ = nullptr;
    std::size_t part_ = 0;
    // The occurrence plan of every sequence of the share, made in the first
    // run and taken in the later ones.
    std::vector<OccurrencePlan> plans_;
    // The slots the share reaches in the table (whose layout is fixed); the
    // sums of the others are not kept. SIZE_MAX until worked out.
    std::size_t reach_ = SIZE_MAX;
};

}  // namespace mirel::trainer
