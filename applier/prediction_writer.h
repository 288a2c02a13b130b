// The prediction file: the predicted label of every test observation, one
// per line, and an empty line after every sequence.
#pragma once

#include "core/crf_model.h"

namespace mirel::applier {

// Writes the predictions of the generator's test data to the generator's
// `options.predictionFile`. On failure prints "Open prediction file failed!",
// leaves any earlier file as it was and returns false.
bool writePredictions(const CrfModel& model);

}  // namespace mirel::applier
