// The debug copy of a test file: every line copied, and each observation
// line whose predicted label differs from its file label prefixed with
// "<wrong>" + predicted id + ",".
#pragma once

#include <memory>
#include <string>

#include "core/line_reader.h"
#include "core/output_file.h"
#include "core/sequence.h"

namespace mirel {

class DebugCopy {
public:
    // Opens `testFile` for reading and creates `debugFile`; false (with a
    // message naming the file) when the copy cannot be created.
    bool begin(const std::string& testFile, const std::string& debugFile);
    // Copies comment and empty lines up to the observation's own line, then that line.
    void writeObservation(const Observation& observation);
    // Copies the rest of the test file and puts the copy in place; false when writing failed.
    bool finish();

private:
    std::unique_ptr<LineReader> input_;
    std::unique_ptr<OutputFile> output_;
    std::string line_;
};

}  // namespace mirel
