#include "core/debug_copy.h"

#include <cstdio>

#include "core/column_reader.h"
#include "core/line_reader.h"

namespace mirel {

void writeDebugCopy(std::string_view lines, const DataSet& data, OutputFile& output, bool columnFile) {
    TextLines walk(lines);
    std::string_view line;
    const auto notObservation = [&] {
        if (columnFile) return isBlankLine(line);
        return line.empty() || line[0] == '#';
    };
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            // Comment and blank lines up to the observation's own line.
            bool haveLine = walk.next(line);
            while (haveLine && notObservation()) {
                output.writeLine(line);
                haveLine = walk.next(line);
            }
            if (!haveLine) return;
            if (observation.predictedLabel != observation.label) {
                char prefix[32];
                std::snprintf(prefix, sizeof prefix, "<wrong>%d,", observation.predictedLabel);
                output.write(prefix);
            }
            output.writeLine(line);
        }
    }
    while (walk.next(line)) output.writeLine(line);
}

}  // namespace mirel
