// Trains the feature weights of a model: the penalised log-likelihood and
// its gradient (evaluated by the worker pool) alternate with calls of the
// L-BFGS minimiser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/crf_model.h"
#include "core/feature_generator.h"
#include "optimizer/lbfgs.h"
#include "optimizer/owlqn.h"
#include "trainer/checkpoint.h"
#include "trainer/ranks.h"
#include "trainer/worker_pool.h"

namespace mirel::trainer {

class LbfgsTrainer {
public:
    // The whole training of the model's weights; returns when a stop
    // condition holds.
    void train(CrfModel& model);

    // Binds the objective to `generator`, whose features and caches are
    // final: allocates its weight vector when it has none (contents left to
    // the caller) and sizes `gradient`.
    void bindObjective(FeatureGenerator& generator);
    // Creates the worker pool: `count` workers, at least one.
    void createWorkers(std::int32_t count);
    // Adds the log-likelihood of the training data at `weights` to `logli`
    // and its gradient to `gradient` (weightCount entries). evaluateObjective
    // does the same in two halves, writing the penalty in between.
    void runWorkers(const double* weights, double* gradient, double& logli);
    // The penalised log-likelihood at `weights` (weightCount entries); writes
    // its gradient into `gradient` and, with debugLevel > 0, prints the report
    // of evaluation number `iteration`.
    double evaluateObjective(const double* weights, double* gradient, std::int32_t iteration);

    // The shares this rank's workers take of the training data (empty: the
    // pool splits it itself) and the size of the whole set, which the
    // progress lines show.
    void takeShares(std::vector<SequenceShare> shares, ranks::TrainingSize size) {
        shares_ = std::move(shares);
        trainingSize_ = size;
    }

    // Weights to start from instead of -l everywhere (weightCount entries).
    void startFrom(std::vector<double> weights) { initialWeights_ = std::move(weights); }

    std::int32_t weightCount() const { return weightCount_; }
    std::size_t workerCount() const { return workers_.size(); }

private:
    // The checkpoint of the run's state, the weights and the minimiser's
    // arrays and scalars (`owlqn` when it trains); a checkpoint that cannot
    // be written is reported and the training goes on.
    void saveCheckpoint(const std::string& path, Checkpoint& checkpoint, const optimizer::Lbfgs& lbfgs,
                        const std::optional<optimizer::Owlqn>& owlqn);
    // Reads checkpoint `path` into the weights, the minimiser and `checkpoint`.
    void resume(const std::string& path, Checkpoint& checkpoint, optimizer::Lbfgs& lbfgs,
                std::optional<optimizer::Owlqn>& owlqn);

    CrfModel* model_ = nullptr;
    FeatureGenerator* generator_ = nullptr;
    std::int32_t weightCount_ = 0;
    double* weights_ = nullptr;              // the generator's weight vector, not owned
    std::vector<double> gradient_;
    std::vector<double> diagonal_;
    std::vector<double> work_;
    std::vector<double> initialWeights_;
    std::array<std::int32_t, 2> printControl_{};
    std::vector<SequenceShare> shares_;
    std::optional<ranks::TrainingSize> trainingSize_;
    WorkerPool workers_;
};

// Square root of the sum of the squares of the n values, summed in order.
double euclideanNorm(std::int32_t n, const double* values);

}  // namespace mirel::trainer
