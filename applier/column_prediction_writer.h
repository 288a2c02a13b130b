// The prediction file of a column file: every token line of the example
// file followed by a space and its predicted label, and an empty line after
// every sentence (the form CoNLL scoring reads).
#pragma once

#include <string_view>

#include "core/crf_model.h"
#include "core/output_file.h"

namespace mirel::applier {

// `lines`: the example file's lines, each ending in a line feed, as
// readColumnFile keeps them; blank lines are skipped.
void writeColumnPredictions(const CrfModel& model, std::string_view lines, OutputFile& output);

}  // namespace mirel::applier
