// What the trainer reports after each training cycle besides its console
// lines: the held-out chunk table (--chunks), the best model on the test
// file (--best-model), the training curve (--curve) and its chart (--plot).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/chunk_evaluation.h"
#include "core/crf_model.h"
#include "trainer/training_curve.h"

namespace mirel::trainer {

// The figures of one training cycle: its number, the objective evaluations
// so far, the log-likelihood and gradient (`count` entries) of the cycle's
// evaluation, and the weights the cycle ends with.
struct CycleFigures {
    std::int32_t cycle = 0;
    std::int32_t evaluations = 0;
    double logLikelihood = 0.0;
    const double* gradient = nullptr;
    const double* weights = nullptr;
    std::int32_t count = 0;
};

class TrainingReport {
public:
    // Training time is counted from here.
    explicit TrainingReport(CrfModel& model);
    // Called once per cycle, after the cycle's token table (with -t), when
    // the model's features hold the cycle's weights. A file that cannot be
    // written ends the run with status 1. Returns the token accuracy on the
    // test file when it counted it (tokenAccuracy), for the cycle's other
    // readers.
    std::optional<double> afterCycle(const CycleFigures& figures);

    // The best held-out score so far (--best-model), kept by checkpoints so
    // that a resumed run replaces the best model only when the uninterrupted
    // run would.
    std::optional<double> bestScore() const { return bestScore_; }
    void restoreBestScore(std::optional<double> score) { bestScore_ = score; }

private:
    // --best-model, or a library run keeping the best model's text.
    bool keepsBestModel() const { return !options_.bestModelFile.empty() || options_.bestModelText; }
    void keepBestModel(std::int32_t cycle, double score);

    CrfModel& model_;
    const Options& options_;
    ChunkEvaluation chunks_;
    std::optional<double> bestScore_;
    TrainingCurve curve_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace mirel::trainer
