// Reading a column file into labelled sequences through a feature template.
#pragma once

#include <string>

#include "core/feature_template.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel {

// Appends the sentences of column file `path` to `data` as readDataFile
// does for data files (labels from the last field, one "." per sequence,
// `options.labelCount` set), with the predicates the template expands to.
// When `tokenLines` is given, every token line is appended to it, followed
// by "\n". Returns false (after printing the reader's message) when the file
// cannot be opened. Throws ProgramExit for a ragged line and for a macro
// whose column is the label's or beyond.
bool readColumnFile(const std::string& path, const FeatureTemplate& featureTemplate, DataSet& data,
                    Options& options, std::string* tokenLines = nullptr);

// The data file or, when the run has a template, the column file at `path`.
bool readExamples(const std::string& path, DataSet& data, Options& options, std::string* tokenLines = nullptr);

}  // namespace mirel
