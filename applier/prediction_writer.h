// The prediction file: the predicted label of every test observation, one
// per line, and an empty line after every sequence.
#pragma once

#include "core/crf_model.h"
#include "core/output_file.h"

namespace mirel::applier {

// Writes the predictions of the generator's test data to `output`.
void writePredictions(const CrfModel& model, OutputFile& output);

}  // namespace mirel::applier
