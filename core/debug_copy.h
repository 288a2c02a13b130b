// The debug copy of a test file: every line copied, and each observation
// line whose predicted label differs from its file label prefixed with
// "<wrong>" + predicted id + ",". It is made from the lines the data reader
// kept while reading the test file, so the file is read once (a pipe works).
#pragma once

#include <string_view>

#include "core/output_file.h"
#include "core/sequence.h"

namespace mirel {

// `lines`: the test file's lines, each ending in a line feed, as
// readDataFile keeps them; `data`: the sequences read from them, decoded.
// In a column file (`columnFile`) every line but a blank one is a token,
// "#" lines included.
void writeDebugCopy(std::string_view lines, const DataSet& data, OutputFile& output, bool columnFile = false);
// The same for the lines of a data file read with one decoded `sequence`
// (readDataSequences's kept lines): any before it, its own, and the rest.
void writeDebugSequence(std::string_view lines, const Sequence& sequence, OutputFile& output);

}  // namespace mirel
