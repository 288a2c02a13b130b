#include "core/debug_copy.h"

#include <cstdio>

#include "core/column_reader.h"

namespace mirel {

namespace {

// The next line of `lines` from `at` on, without its line feed; false at the end.
bool nextLine(std::string_view lines, std::size_t& at, std::string_view& line) {
    if (at >= lines.size()) return false;
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    line = lines.substr(at, end - at);
    at = end + 1;
    return true;
}

}  // namespace

void writeDebugCopy(std::string_view lines, const DataSet& data, OutputFile& output, bool columnFile) {
    std::size_t at = 0;
    std::string_view line;
    const auto notObservation = [&] {
        if (columnFile) return isBlankLine(line);
        return line.empty() || line[0] == '#';
    };
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            // Comment and blank lines up to the observation's own line.
            bool haveLine = nextLine(lines, at, line);
            while (haveLine && notObservation()) {
                output.writeLine(line);
                haveLine = nextLine(lines, at, line);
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
    while (nextLine(lines, at, line)) output.writeLine(line);
}

}  // namespace mirel
