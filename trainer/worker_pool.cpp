#include "trainer/worker_pool.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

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
    }
    table_.layOut(generator);
}

void WorkerPool::run(const double* weights, double* gradient, double& logli) {
    if (workers_.empty()) throw std::logic_error("WorkerPool::run before create");
    const std::size_t sequences = generator_->trainData->size();
    const std::size_t workers = workers_.size();
    table_.build(*generator_, weights);
    for (std::size_t j = 0; j < workers; ++j) {
        const SequenceShare share = shareOf(sequences, workers, j);
        workers_[j]->assign(share.first, share.end, weights, &table_);
    }

    std::size_t started = 0;
    try {
        for (; started < workers; ++started) workers_[started]->start();
    } catch (const std::system_error& error) {
        for (std::size_t j = 0; j < started; ++j) workers_[j]->wait();
        throw ProgramExit(1, std::string("\nCan not start a worker thread: ") + error.what() + "\n");
    }
    for (auto& worker : workers_) worker->wait();
    for (auto& worker : workers_) worker->rethrowFailure();

    // gradient[l] += the entry l of every worker in creation order; the
    // entries are independent, so ranges of them are summed on threads of
    // their own. A range whose thread cannot start is summed here.
    for (auto& worker : workers_) logli += worker->logli();
    const std::size_t features = static_cast<std::size_t>(generator_->featureCount());
    auto addRange = [this, gradient](std::size_t first, std::size_t end) {
        for (auto& worker : workers_) worker->workspace().addGradientTo(gradient, first, end);
    };
    const std::size_t chunk = (features + workers - 1) / workers;
    std::vector<std::thread> helpers;
    for (std::size_t first = chunk; first < features; first += chunk) {
        const std::size_t end = std::min(features, first + chunk);
        try {
            helpers.emplace_back(addRange, first, end);
        } catch (const std::system_error&) {
            addRange(first, end);
        }
    }
    addRange(0, std::min(features, chunk));
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace mirel::trainer
