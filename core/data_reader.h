// Reader of the data file format shared by training and test files.
//
// One observation per line: a label, then its context predicates, separated
// by runs of spaces. An empty line ends a sequence; a line starting with "#"
// is a comment. The last sequence needs no closing empty line.
#pragma once

#include <functional>
#include <string>

#include "core/line_reader.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel {

// Appends the sequences of `path` to `data`, giving new labels ids in
// `options.labelDictionary` and new predicate texts ids in
// `options.predicateDictionary`, printing one "." per sequence and setting
// `options.labelCount`. Throws ProgramExit when the file cannot be opened
// (nothing is changed then) or a line goes beyond the id tables' limits.
// With `keptLines`, every line read is appended to it with a line feed.
void readDataFile(const std::string& path, DataSet& data, Options& options, std::string* keptLines = nullptr);
// The same for a file or text in memory; messages name `source.name`.
void readData(const LineSource& source, DataSet& data, Options& options, std::string* keptLines = nullptr);
// The same reading, handing each sequence to `take` (which may move from it)
// instead of storing it; the "." per sequence only with `dots`. With
// `keptLines`, the lines are appended as read: when `take` is called they
// end with the line that closed its sequence (`take` may clear them).
void readDataSequences(const LineSource& source, Options& options, const std::function<void(Sequence&)>& take,
                       bool dots, std::string* keptLines = nullptr);

}  // namespace mirel
