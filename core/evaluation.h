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

// Ends the run (ProgramExit, status 1) when the decoder left positions of
// `data` without a label, which happens only when every path to them
// scores 0, infinity or not a number; the message says how many and what
// to change.
void refuseUnlabelledPositions(const DataSet& data);

}  // namespace mirel
