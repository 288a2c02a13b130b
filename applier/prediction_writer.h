// The prediction file: the predicted label of every test observation, one
// per line, and an empty line after every sequence; for a column file each
// line is the token's line, a space and the label. The probability options
// write their own lines while tagging (ProbabilityLines).
#pragma once

#include <string>

#include "core/crf_model.h"
#include "core/output_file.h"

namespace mirel::applier {

// Writes the predictions of the generator's test data to `output`;
// `columnLines` are the kept lines of a column file, null for a data file.
void writePredictions(const CrfModel& model, OutputFile& output, const std::string* columnLines = nullptr);
// The lines of one sequence of a data file.
void writeSequencePredictions(const Sequence& sequence, const LabelDictionary& labels, OutputFile& output);

}  // namespace mirel::applier
