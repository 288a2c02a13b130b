// The trainer's fixed pool of workers, on threads kept from run to run. The
// training sequences are split into contiguous shares, one per worker, and
// an evaluation runs in three phases separated by barriers:
//   1. worker j of W fills part j of the slot table at the new weights;
//   2. each worker sums its share (taking the passes helpers ran for it),
//      then runs passes of sequences of shares still open;
//   3. once the caller has written its own terms into the gradient, worker
//      j adds entries [jF/W, (j+1)F/W) of every share's sums, shares in
//      creation order.
// So a given thread count always gives the same bits. A failure in any
// thread still lets every thread pass every barrier, and reaches the caller.
#pragma once

#include <barrier>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/feature_generator.h"
#include "trainer/sequence_logli.h"
#include "trainer/share_queue.h"
#include "trainer/slot_table.h"

namespace mirel::trainer {

// Sequences [first, end) of one worker.
struct SequenceShare {
    std::size_t first = 0;
    std::size_t end = 0;

    bool operator==(const SequenceShare&) const = default;
};

// The share of worker `worker` of `workerCount` (at least 1) over
// `sequenceCount` sequences: chunk = sequenceCount / workerCount sequences
// each, in order, the last worker also taking the remainder.
SequenceShare shareOf(std::size_t sequenceCount, std::size_t workerCount, std::size_t worker);

// gradient[l] += the sums of shares[0], shares[1], ... at l, in that order,
// for l in [first, end): the one place where the shares' sums meet.
void addSharesInOrder(const std::vector<const SequenceWorkspace*>& shares, double* gradient, std::size_t first,
                      std::size_t end);

class WorkerPool {
public:
    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Creates `count` workers over the generator (at least one), whose
    // features and caches must be final, and lays out their slot table.
    // With `shares` (one per worker, in order) the workers take those shares
    // of the generator's training data instead of shareOf's.
    void create(const FeatureGenerator& generator, std::int32_t count, std::vector<SequenceShare> shares = {});
    std::size_t size() const { return workers_.size(); }

    // Adds the sum of log P(y | x) over the generator's training data to
    // `logli` and the sum of their gradients to `gradient` (F entries), at
    // `weights`: start() then finish(). Throws ProgramExit when a thread
    // cannot be created; then no worker runs.
    void run(const double* weights, double* gradient, double& logli);
    // The two halves of run(), for a caller that works meanwhile: start
    // starts every worker; finish lets them add their sums to `gradient`,
    // waits for them, rethrows the first failure of a worker in creation
    // order, and adds their log-likelihoods. Between the two the workers
    // read the weights, so nothing may write them. A pool destroyed between
    // the two ends its run without sums.
    void start(const double* weights);
    void finish(double* gradient, double& logli);
    // finish for a caller that adds the sums itself: waits until every
    // worker has summed its share, rethrows as finish does and adds nothing.
    // The sums then stay readable until the next start.
    void finishSums();
    // The workers' sums, in creation order.
    const std::vector<const SequenceWorkspace*>& sums() const { return sums_; }
    // logli += the workers' log-likelihoods, in creation order.
    void addLoglis(double& logli) const;

    // Fills the workers' slot table at `weights`, for a reader between
    // evaluations (every start fills it again).
    void fillTable(const double* weights);
    const SlotTable& table() const { return table_; }

    // For tests: called by a worker with its index and a sequence, before it
    // sums that sequence of its own share or runs the passes of one of
    // another's; it may sleep, to force an interleaving, or throw.
    using Hook = std::function<void(std::size_t worker, std::size_t sequence)>;
    void setHook(Hook hook) { hook_ = std::move(hook); }
    // How many sequences of the last run had their passes run by a worker
    // other than their share's.
    std::size_t helpedSequences() const;

private:
    class Worker;

    const FeatureGenerator* generator_ = nullptr;
    SlotTable table_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<ShareQueue*> queues_;           // the workers' queues, in creation order
    std::vector<const SequenceWorkspace*> sums_;  // the workers' sums, in creation order
    std::vector<SequenceShare> shares_;           // given shares, or empty for shareOf's
    // The current run: its weights, the gradient the caller released (null:
    // the caller adds the sums), and
    // the ends of phases 1 and 2 (the caller takes part in the second).
    const double* weights_ = nullptr;
    double* gradient_ = nullptr;
    std::unique_ptr<std::barrier<>> tableFilled_;
    std::unique_ptr<std::barrier<>> sharesSummed_;
    std::atomic<bool> failed_{false};
    bool running_ = false;  // between start and finish
    Hook hook_;
};

}  // namespace mirel::trainer
