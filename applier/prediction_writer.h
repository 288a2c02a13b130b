// The prediction file: the predicted label of every test observation, one
// per line, and an empty line after every sequence. The probability options
// add columns and lines (see writePredictions).
#pragma once

#include <string>

#include "applier/tagging_constraints.h"
#include "core/crf_model.h"
#include "core/output_file.h"

namespace mirel::applier {

// Writes the predictions of the generator's test data to `output`. With
// --marginals each line gains a tab and the marginal probability of its
// label, and each sequence a line "# P=" with its path's probability before
// the empty line; --all-marginals gives every label's marginal instead, as
// tab-separated label:probability pairs in label-id order. With --nbest N
// each sequence is written as up to N blocks, best first, each
// "# rank k P=p", one line per observation and an empty line.
// Probabilities are under `constraints`. With `columnLines` (the kept lines
// of a column file) every line is instead its token's line, a space and the
// rest. Throws ProgramExit when the probabilities of a sequence overflow.
void writePredictions(const CrfModel& model, OutputFile& output, const TaggingConstraints& constraints = {},
                      const std::string* columnLines = nullptr);

}  // namespace mirel::applier
