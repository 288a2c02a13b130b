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

// The fewest slots a thread of its own fills when the table is filled.
constexpr std::size_t kLeastSlotsPerThread = 32768;

// Part `part` of `parts` of a table, filled on a thread of its own.
class TablePartFill : public thread {
public:
    TablePartFill(FeatureTable& table, std::size_t part) : table_(table), part_(part) {}
    void assign(const double* weights, std::size_t parts) {
        weights_ = weights;
        parts_ = parts;
    }

protected:
    void run() override { table_.fill(weights_, part_, parts_); }

private:
    FeatureTable& table_;
    std::size_t part_;
    const double* weights_ = nullptr;
    std::size_t parts_ = 1;
};

WorkerPool::WorkerPool() = default;
WorkerPool::~WorkerPool() = default;

void WorkerPool::fillTable(const double* weights) {
    table_.layOut(*generator_);
    const std::size_t parts = std::min(workers_.size(), 1 + table_.slotCount() / kLeastSlotsPerThread);
    while (fills_.size() + 1 < parts) fills_.push_back(std::make_unique<TablePartFill>(table_, fills_.size() + 1));
    // A part whose thread cannot start is filled by the caller.
    std::vector<TablePartFill*> started;
    for (std::size_t part = 1; part < parts; ++part) {
        TablePartFill& fill = *fills_[part - 1];
        fill.assign(weights, parts);
        try {
            fill.start();
            started.push_back(&fill);
        } catch (const std::system_error&) {
            table_.fill(weights, part, parts);
        }
    }
    table_.fill(weights, 0, parts);
    for (TablePartFill* fill : started) fill->wait();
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
        table_.layOut(*generator_);
        runFill_.begin(table_, weights);
        fill = &runFill_;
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
