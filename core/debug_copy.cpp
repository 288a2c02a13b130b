#include "core/debug_copy.h"

#include <cstdio>

#include "core/column_reader.h"
#include "core/line_reader.h"

namespace mirel {

namespace {

// Copies the lines of `walk` up to the last observation line of `sequence`;
// false when the lines end before it.
bool copySequence(TextLines& walk, const Sequence& sequence, OutputFile& output, bool columnFile) {
    std::string_view line;
    const auto notObservation = [&] {
        if (columnFile) return isBlankLine(line);
        return line.empty() || line[0] == '#';
    };
    for (const Observation& observation : sequence) {
        // Comment and blank lines up to the observation's own line.
        bool haveLine = walk.next(line);
        while (haveLine && notObservation()) {
            output.writeLine(line);
            haveLine = walk.next(line);
        }
        if (!haveLine) return false;
        if (observation.predictedLabel != observation.label) {
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "<wrong>%d,", observation.predictedLabel);
            output.write(prefix);
        }
        output.writeLine(line);
    }
    return true;
}

void copyRest(TextLines& walk, OutputFile& output) {
    std::string_view line;
    while (walk.next(line)) output.writeLine(line);
}

}  // namespace

void writeDebugCopy(std::string_view lines, const DataSet& data, OutputFile& output, bool columnFile) {
    TextLines walk(lines);
    for (const Sequence& sequence : data) {
        if (!copySequence(walk, sequence, output, columnFile)) return;
    }
    copyRest(walk, output);
}

void writeDebugSequence(std::string_view lines, const Sequence& sequence, OutputFile& output) {
    TextLines walk(lines);
    if (copySequence(walk, sequence, output, false)) copyRest(walk, output);
}

}  // namespace mirel
