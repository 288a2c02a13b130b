#include "trainer/worker_pool.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "core/program_exit.h"
#include "trainer/thread.h"

namespace mirel::trainer {

SequenceShare shareOf(std::size_t sequenceCount, std::size_t workerCount, std::size_t worker) {
    const std::size_t chunk = sequenceCount / workerCount;
    if (worker + 1 == workerCount) return {worker * chunk, sequenceCount};
    return {worker * chunk, (worker + 1) * chunk};
}

void addSharesInOrder(const std::vector<const SequenceWorkspace*>& shares, double* gradient, std::size_t first,
                      std::size_t end) {
    for (const SequenceWorkspace* share : shares) share->addGradientTo(gradient, first, end);
}

// One worker: its share's sums, the queue through which helpers run passes
// for it, and the three phases of a run.
class WorkerPool::Worker : public thread {
public:
    Worker(WorkerPool& pool, std::size_t index)
        : pool_(pool),
          index_(index),
          workspace_(pool.generator_->options->labelCount, pool.generator_->featureCount()),
          queue_(workspace_) {}

    // The share of the next run; an empty share sums to zero.
    void assign(SequenceShare share) {
        if (!(share == share_)) plans_.assign(share.end - share.first, OccurrencePlan());
        share_ = share;
        failure_ = nullptr;
        // Only the fast path's passes can be run by another worker.
        queue_.reset(share.first, share.end, pool_.table_.fastLayout());
    }

    ShareQueue& queue() { return queue_; }
    const SequenceWorkspace& workspace() const { return workspace_; }
    double logli() const { return logli_; }
    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

protected:
    void run() override {
        const std::size_t workers = pool_.workers_.size();
        guarded([&] { pool_.table_.fill(pool_.weights_, index_, workers); });
        pool_.tableFilled_->arrive_and_wait();
        guarded([&] { sumShare(); });
        queue_.close();
        guarded([&] { helpPeers(); });
        pool_.sharesSummed_->arrive_and_wait();
        if (pool_.failed_ || !pool_.gradient_) return;
        const std::size_t entries = static_cast<std::size_t>(pool_.generator_->featureCount());
        guarded([&] {
            addSharesInOrder(pool_.sums_, pool_.gradient_, entries * index_ / workers,
                             entries * (index_ + 1) / workers);
        });
    }

private:
    // Runs `step` unless an earlier one failed; a failure is kept for the
    // caller, and the run goes on to the barriers without further work.
    template <typename Step>
    void guarded(Step step) {
        if (failure_) return;
        try {
            step();
        } catch (...) {
            failure_ = std::current_exception();
            pool_.failed_ = true;
        }
    }

    void sumShare() {
        const DataSet& data = *pool_.generator_->trainData;
        logli_ = 0.0;
        workspace_.clearGradient();
        workspace_.beginEvaluation(*pool_.generator_, pool_.weights_, &pool_.table_);
        for (std::size_t i = share_.first; i < share_.end; ++i) {
            if (pool_.hook_) pool_.hook_(index_, i);
            if (i + 1 < share_.end) workspace_.prefetchGroups(data[i + 1]);
            OccurrencePlan* plan = &plans_[i - share_.first];
            SequencePasses* passed = queue_.take(i);
            logli_ += passed ? workspace_.addPassed(data[i], *passed, plan) : workspace_.addSequence(data[i], plan);
        }
    }

    // Runs passes for the share with the most sequences left, among those
    // with a buffer free, until no share is open: the share that has most
    // left is the one most likely to end the run last.
    void helpPeers() {
        const DataSet& data = *pool_.generator_->trainData;
        const std::function<void(std::size_t)> before = [this](std::size_t i) {
            if (pool_.hook_) pool_.hook_(index_, i);
        };
        for (std::size_t spins = 0;;) {
            ShareQueue* best = nullptr;
            std::size_t most = 0;
            bool anyBusy = false;
            for (ShareQueue* peer : pool_.queues_) {
                if (peer == &queue_ || !peer->busy()) continue;
                anyBusy = true;
                if (peer->remaining() > most && peer->available() > 0) {
                    most = peer->remaining();
                    best = peer;
                }
            }
            if (!anyBusy) return;
            if (best && best->help(workspace_, data, before)) {
                spins = 0;
            } else {
                spinPause(spins);
            }
        }
    }

    WorkerPool& pool_;
    const std::size_t index_;
    SequenceShare share_{SIZE_MAX, SIZE_MAX};
    SequenceWorkspace workspace_;
    ShareQueue queue_;
    // The occurrence plan of every sequence of the share, made in the first
    // run and taken in the later ones.
    std::vector<OccurrencePlan> plans_;
    double logli_ = 0.0;
    std::exception_ptr failure_;
};

WorkerPool::WorkerPool() = default;

// A run the caller left between start and finish (an exception in between)
// is ended without its sums, so that no worker waits at a barrier forever.
WorkerPool::~WorkerPool() {
    if (!running_) return;
    failed_ = true;
    sharesSummed_->arrive_and_wait();
    for (auto& worker : workers_) worker->wait();
}

void WorkerPool::create(const FeatureGenerator& generator, std::int32_t count, std::vector<SequenceShare> shares) {
    generator_ = &generator;
    table_.layOut(generator);
    shares_ = std::move(shares);
    const std::size_t workers =
        !shares_.empty() ? shares_.size() : (count < 1 ? 1 : static_cast<std::size_t>(count));
    for (std::size_t j = 0; j < workers; ++j) {
        workers_.push_back(std::make_unique<Worker>(*this, j));
        queues_.push_back(&workers_.back()->queue());
        sums_.push_back(&workers_.back()->workspace());
    }
    tableFilled_ = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(workers));
    sharesSummed_ = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(workers + 1));
}

void WorkerPool::fillTable(const double* weights) { table_.fill(weights, 0, 1); }

void WorkerPool::start(const double* weights) {
    // Every thread exists before any starts, so that none waits at a
    // barrier for one that cannot come.
    try {
        for (auto& worker : workers_) worker->launch();
    } catch (const std::system_error& error) {
        throw ProgramExit(1, std::string("\nCan not start a worker thread: ") + error.what() + "\n");
    }
    weights_ = weights;
    gradient_ = nullptr;
    failed_ = false;
    const std::size_t sequences = generator_->trainData->size();
    for (std::size_t j = 0; j < workers_.size(); ++j) {
        workers_[j]->assign(shares_.empty() ? shareOf(sequences, workers_.size(), j) : shares_[j]);
    }
    for (auto& worker : workers_) worker->start();
    running_ = true;
}

void WorkerPool::finish(double* gradient, double& logli) {
    gradient_ = gradient;
    sharesSummed_->arrive_and_wait();
    for (auto& worker : workers_) worker->wait();
    running_ = false;
    for (auto& worker : workers_) {
        worker->rethrowFailure();
        worker->thread::rethrowFailure();
    }
    addLoglis(logli);
}

void WorkerPool::finishSums() {
    double ignored = 0.0;
    finish(nullptr, ignored);
}

void WorkerPool::addLoglis(double& logli) const {
    for (const auto& worker : workers_) logli += worker->logli();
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
