// Reader of the --allowed file: the example file's shape, one line per
// token and an empty line after each sequence, whose label field lists the
// labels allowed at that token, separated by "|"; "*" allows every label.
// In a data file the label field is the first and "#" lines are comments;
// in a column file it is the last, and a line of blanks ends a sentence.
// The rest of each line is not read.
#pragma once

#include <cstdint>
#include <string>

#include "applier/tagging_constraints.h"
#include "core/label_dictionary.h"
#include "core/sequence.h"

namespace mirel::applier {

// Fills `constraints.allowed` and `allowedLines` for every sequence of
// `testData`, over label ids below `labels`; a listed label must be one of
// the model's (an id below `modelLabels`). `columnFile`: the example file
// is a column file. Throws ProgramExit, naming the
// file and line, when the file cannot be read, names another label, or
// holds other sequences or tokens than the example file.
void readAllowedLabels(const std::string& path, const DataSet& testData, const LabelDictionary& dictionary,
                       std::int32_t modelLabels, std::int32_t labels, bool columnFile,
                       TaggingConstraints& constraints);

}  // namespace mirel::applier
