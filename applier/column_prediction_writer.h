// The prediction file of a column file: every token line of the example
// file followed by a space and its predicted label, and an empty line after
// every sentence (the form CoNLL scoring reads).
#pragma once

#include <string_view>

#include "core/crf_model.h"
#include "core/line_reader.h"
#include "core/output_file.h"

namespace mirel::applier {

// The token lines of a column file's kept lines (each ending in a line feed,
// as readColumnFile keeps them), one after another; blank lines are skipped.
class ColumnTokenLines {
public:
    explicit ColumnTokenLines(std::string_view lines) : lines_(lines) {}
    // The next token line without its line feed; empty after the last.
    std::string_view next();

private:
    TextLines lines_;
};

void writeColumnPredictions(const CrfModel& model, std::string_view lines, OutputFile& output);

}  // namespace mirel::applier
