#include "trainer/worker_pool.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/program_exit.h"

namespace mirel::trainer {

SequenceShare shareOf(std::size_t sequenceCount, std::size_t workerCount, std::size_t worker) {
    const std::size_t chunk = sequenceCount / workerCount;
    if (worker + 1 == workerCount) return {worker * chunk, sequenceCount};
    return {worker * chunk, (worker + 1) * chunk};
}

void WorkerPool::create(const FeatureGenerator& generator, std::int32_t count) {
    generator_ = &generator;
    const std::int32_t workers = count < 1 ? 1 : count;
    for (std::int32_t i = 0; i < workers; ++i) {
        workers_.push_back(std::make_unique<CThread_compute_logli>(generator));
        queues_.push_back(&workers_.back()->queue());
    }
    std::vector<const SequenceWorkspace*> sums;
    for (auto& worker : workers_) sums.push_back(&worker->workspace());
    reduction_.bind(std::move(sums), queues_, static_cast<std::size_t>(generator.featureCount()));
    for (std::size_t j = 0; j < workers_.size(); ++j) workers_[j]->joinPool(queues_, reduction_, j);
    table_.layOut(generator);
}

// The fewest slots per thread that fills the table between evaluations.
constexpr std::size_t kLeastSlotsPerThread = 32768;

// A thread that helps the caller fill the table between evaluations.
class TableFillHelper : public thread {
public:
    explicit TableFillHelper(TableFill& fill) : fill_(fill) {}

protected:
    void run() override { fill_.fillAndWait(); }

private:
    TableFill& fill_;
};

WorkerPool::WorkerPool() = default;
WorkerPool::~WorkerPool() = default;

// The table cut into chunks to be filled at `weights`.
void WorkerPool::beginTableFill(const double* weights) {
    tableFill_.begin(table_, weights);
}

void WorkerPool::fillTable(const double* weights) {
    beginTableFill(weights);
    const std::size_t threads = std::min(workers_.size(), 1 + table_.slotCount() / kLeastSlotsPerThread);
    while (fillHelpers_.size() + 1 < threads) fillHelpers_.push_back(std::make_unique<TableFillHelper>(tableFill_));
    // The caller fills whatever chunks a helper that cannot start leaves.
    std::vector<TableFillHelper*> started;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            fillHelpers_[t - 1]->start();
            started.push_back(fillHelpers_[t - 1].get());
        } catch (const std::system_error&) {
        }
    }
    tableFill_.fillAndWait();
    for (TableFillHelper* helper : started) helper->wait();
    filledFor_ = weights;
}

void WorkerPool::start(const double* weights) {
    if (workers_.empty()) throw std::logic_error("WorkerPool::start before create");
    const std::size_t sequences = generator_->trainData->size();
    const std::size_t workers = workers_.size();
    // The workers fill the table first, unless it was filled at these
    // weights between evaluations.
    TableFill* fill = nullptr;
    if (filledFor_ != weights) {
        beginTableFill(weights);
        fill = &tableFill_;
    }
    filledFor_ = nullptr;
    reduction_.reset();
    for (std::size_t j = 0; j < workers; ++j) {
        const SequenceShare share = shareOf(sequences, workers, j);
        workers_[j]->assign(share.first, share.end, weights, &table_, fill);
    }

    std::size_t started = 0;
    try {
        for (; started < workers; ++started) workers_[started]->start();
    } catch (const std::system_error& error) {
        for (std::size_t j = started; j < workers; ++j) queues_[j]->close();
        reduction_.cancel();
        for (std::size_t j = 0; j < started; ++j) workers_[j]->wait();
        throw ProgramExit(1, std::string("\nCan not start a worker thread: ") + error.what() + "\n");
    }
    // The first worker may have been placed on the caller's processor: the
    // caller steps aside rather than make it wait while it writes the
    // penalty.
    std::this_thread::yield();
}

void WorkerPool::finish(double* gradient, double& logli) {
    // gradient[l] += the entry l of every worker in creation order, added
    // by the workers themselves.
    reduction_.release(gradient);
    for (auto& worker : workers_) worker->wait();
    for (auto& worker : workers_) worker->rethrowFailure();
    for (auto& worker : workers_) logli += worker->logli();
}

std::size_t WorkerPool::helpedSequences() const {
    std::size_t helped = 0;
    for (const ShareQueue* queue : queues_) helped += queue->helped();
    return helped;
}

void WorkerPool::run(const double* weights, double* gradient, double& logli) {
    start(weights);
    finish(gradient, logli);
}

}  // namespace mirel::trainer
