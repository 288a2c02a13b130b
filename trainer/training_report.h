// What the trainer reports after each training cycle besides its console
// lines: the held-out chunk table (--chunks).
#pragma once

#include <cstdint>

#include "core/chunk_evaluation.h"
#include "core/crf_model.h"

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
    explicit TrainingReport(CrfModel& model);
    // Called once per cycle, after the cycle's token table (with -t), when
    // the model's features hold the cycle's weights.
    void afterCycle(const CycleFigures& figures);

private:
    CrfModel& model_;
    ChunkEvaluation chunks_;
};

}  // namespace mirel::trainer
