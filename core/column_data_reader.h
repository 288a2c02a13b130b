// Reading a column file into labelled sequences through a feature template.
#pragma once

#include <string>

#include "core/feature_template.h"
#include "core/line_reader.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel {

// Appends the sentences of column file `path` to `data` as readDataFile
// does for data files (labels from the last field, one "." per sequence,
// `options.labelCount` set), with the predicates the template expands to.
// With `keptLines`, every line read is appended to it with a line feed.
// Throws ProgramExit when the file cannot be opened, for a ragged line and
// for a macro whose column is the label's or beyond.
void readColumnFile(const std::string& path, const FeatureTemplate& featureTemplate, DataSet& data,
                    Options& options, std::string* keptLines = nullptr);
// The same for a file or text in memory; messages name `source.name`.
void readColumns(const LineSource& source, const FeatureTemplate& featureTemplate, DataSet& data, Options& options,
                 std::string* keptLines = nullptr);
// The same for column text without a label field (text to be tagged): a
// macro may read any field, and the labels stay -1.
void readUnlabelledColumns(const LineSource& source, const FeatureTemplate& featureTemplate, DataSet& data,
                           Options& options);

// The data file or, when the run has a template, the column file at `path`.
void readExamples(const std::string& path, DataSet& data, Options& options, std::string* keptLines = nullptr);
void readExamples(const LineSource& source, DataSet& data, Options& options, std::string* keptLines = nullptr);

}  // namespace mirel
