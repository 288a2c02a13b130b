// Token-level precision, recall and F1 per label and overall.
#pragma once

#include "core/options.h"
#include "core/sequence.h"

namespace mirel {

// Prints the evaluation table of a decoded data set.
void evaluatePredictions(const DataSet& data, const Options& options);

// Percentage of the observations whose predicted label is their label (0
// for no observations).
double tokenAccuracy(const DataSet& data);

}  // namespace mirel
