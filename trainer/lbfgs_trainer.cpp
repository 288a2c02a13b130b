#include "trainer/lbfgs_trainer.h"

#include "core/console.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace mirel::trainer {

double euclideanNorm(std::int32_t n, const double* values) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) sum += values[i] * values[i];
    return std::sqrt(sum);
}

void LbfgsTrainer::bindObjective(FeatureGenerator& generator) {
    generator_ = &generator;
    weightCount_ = generator.featureCount();
    generator.allocateWeights();
    weights_ = generator.weights.data();
    gradient_.resize(static_cast<std::size_t>(weightCount_));
}

void LbfgsTrainer::createWorkers(std::int32_t count) {
    // With more workers than sequences every share but the last is empty and
    // the last holds the whole set, so one worker gives exactly the same sums
    // without the memory of the idle ones.
    const std::size_t sequences = generator_->trainData ? generator_->trainData->size() : 0;
    if (count > 1 && static_cast<std::size_t>(count) > sequences) count = 1;
    workers_.create(*generator_, count, shares_);
}

void LbfgsTrainer::runWorkers(const double* weights, double* gradient, double& logli) {
    workers_.run(weights, gradient, logli);
}

double LbfgsTrainer::evaluateObjective(const double* weights, double* gradient,
                                       std::int32_t iteration) {
    const Options& options = *generator_->options;
    const std::int32_t method = options.penaltyMethod;
    const double variance = options.priorVariance;
    // --l1: the objective also loses C1·sum |lambda|, which the OWL-QN
    // minimiser handles itself; the gradient written is the smooth part's.
    const bool l1 = options.l1Given;
    const double c1 = options.l1Weight;
    if (method != 1 && method != 2 && !l1) consolePrintf("no penalty\n");

    // The workers run while the penalty is written: they read only the
    // weights, and their sums are added to the penalty's once all are done.
    // A pool that cannot start is not finished; across ranks the failure
    // still takes part in the evaluation, so that every rank learns of it.
    std::exception_ptr startFailure;
    try {
        workers_.start(weights);
    } catch (...) {
        startFailure = std::current_exception();
    }

    // Gaussian prior (-o 2): -sum lambda^2 / 2v; Laplacian prior (-o 1,
    // without --l1): -sum |lambda| / 2v, whose term is taken as 0 at lambda = 0.
    double logli = 0.0;
    std::int32_t nonZero = 0;
    for (std::int32_t i = 0; i < weightCount_; ++i) {
        const double lambda = weights[i];
        if (l1) {
            logli = logli - c1 * std::fabs(lambda);
            nonZero += lambda != 0.0;
        }
        if (method == 2) {
            gradient[i] = lambda * (-1.0) / variance;
            logli = logli - (lambda * lambda) / (variance * 2.0);
        } else if (method == 1 && !l1) {
            const double sign = lambda > 0.0 ? 1.0 : (lambda < 0.0 ? -1.0 : 0.0);
            gradient[i] = sign == 0.0 ? 0.0 : -sign / (variance * 2.0);
            logli = logli - std::fabs(lambda) / (variance * 2.0);
        } else {
            gradient[i] = 0.0;
        }
    }

    ranks::sumAcrossRanks(workers_, startFailure, gradient, static_cast<std::size_t>(weightCount_), logli);

    if (options.debugLevel > 0) {
        consolePrintf("\n");
        consolePrintf("Iteration: %d\n", iteration);
        consolePrintf("Log-likelihood=%.6g   ", logli);
        consolePrintf("L2 ||grad||=%.6g   ", euclideanNorm(weightCount_, gradient));
        // The label is "L2 ||lambda||" with lambda in code page 936 (GBK).
        consolePrintf("L2 ||\xA6\xCB||=%.6g\n", euclideanNorm(weightCount_, weights));
        if (l1) consolePrintf("Non-zero weights: %d of %d\n", nonZero, weightCount_);
    }
    return logli;
}

}  // namespace mirel::trainer
