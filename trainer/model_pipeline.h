// The model-building pipeline of Mirel_fit (Step 3): dictionary, feature
// extraction, pruning, caches, training.
#pragma once

#include "core/crf_model.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::trainer {

// Wires the model to the run's options and data sets (`testData` is null
// without a test file) and runs the numbered sub-steps, printing their
// progress lines. The data sets' predicate lists are consumed by the caches.
void buildAndTrain(CrfModel& model, Options& options, DataSet& trainData, DataSet* testData);

}  // namespace mirel::trainer
