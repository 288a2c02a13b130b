#include "applier/column_prediction_writer.h"

#include <string>

#include "core/column_reader.h"

namespace mirel::applier {

std::string_view ColumnTokenLines::next() {
    while (at_ < lines_.size()) {
        std::size_t end = lines_.find('\n', at_);
        if (end == std::string_view::npos) end = lines_.size();
        const std::string_view line = lines_.substr(at_, end - at_);
        at_ = end + 1;
        if (!isBlankLine(line)) return line;
    }
    return {};
}

void writeColumnPredictions(const CrfModel& model, std::string_view lines, OutputFile& output) {
    const FeatureGenerator& generator = model.generator;
    const Options& options = *generator.options;
    if (!generator.testData) return;
    ColumnTokenLines tokenLines(lines);
    std::string line;
    for (const Sequence& sequence : *generator.testData) {
        for (const Observation& observation : sequence) {
            line.assign(tokenLines.next());
            line.push_back(' ');
            // An observation left without a label (-1) gets the empty label.
            line.append(options.labelDictionary.labelOf(observation.predictedLabel));
            output.writeLine(line);
        }
        output.writeLine("");
    }
}

}  // namespace mirel::applier
