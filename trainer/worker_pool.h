// The trainer's fixed pool of workers. Every run splits the training
// sequences into contiguous shares, one per worker, runs all workers on
// threads of their own (kept from run to run), waits for them and adds
// their results in creation order, so that a given thread count always
// gives the same bits. A worker done with its share runs the
// forward-backward passes of sequences of shares still running; the sums of
// a share are still formed by its own worker, in order. Each worker adds
// its sums into the caller's array itself, chunk by chunk behind the worker
// created before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/feature_generator.h"
#include "trainer/compute_logli_thread.h"
#include "trainer/feature_table.h"
#include "trainer/gradient_reduction.h"
#include "trainer/table_fill.h"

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

class TableFillHelper;

class WorkerPool {
public:
    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Creates `count` workers over the generator (at least one), whose
    // features and caches must be final, and lays out their slot table.
    void create(const FeatureGenerator& generator, std::int32_t count);
    std::size_t size() const { return workers_.size(); }

    // Adds the sum of log P(y | x) over the generator's training data to
    // `logli` and the sum of their gradients to `gradient` (F entries), at
    // `weights`: start() then finish(). Throws ProgramExit when a thread
    // cannot be started, after waiting for every thread that did start.
    void run(const double* weights, double* gradient, double& logli);
    // The two halves of run(), for a caller that works meanwhile: start
    // starts every worker, which first fill the slot table at `weights`
    // between them (unless fillTable just filled it there); finish
    // lets them add their sums to `gradient`, waits for them and adds their
    // log-likelihoods. Between the two the workers read the weights, so
    // nothing may write them; every start must be followed by a finish.
    void start(const double* weights);
    void finish(double* gradient, double& logli);

    // Fills the workers' slot table at `weights` (by several threads when it
    // is large, as a run does on its workers), for a reader between
    // evaluations. The next start() with the same array takes the table as it
    // is, so the weights must not change in between.
    void fillTable(const double* weights);
    const FeatureTable& table() const { return table_; }

    // How many sequences of the last run had their passes run by a worker
    // other than their share's.
    std::size_t helpedSequences() const;

private:
    void beginTableFill(const double* weights);

    const FeatureGenerator* generator_ = nullptr;
    FeatureTable table_;
    const double* filledFor_ = nullptr;  // the weights of the last fillTable, until a start takes it
    std::vector<std::unique_ptr<CThread_compute_logli>> workers_;
    std::vector<ShareQueue*> queues_;  // the workers' queues, in creation order
    GradientReduction reduction_;
    // The filling of the table, by the workers of a run or, between
    // evaluations, by the caller and the threads that help it.
    TableFill tableFill_;
    std::vector<std::unique_ptr<TableFillHelper>> fillHelpers_;
};

}  // namespace mirel::trainer
