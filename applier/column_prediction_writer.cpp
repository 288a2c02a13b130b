#include "applier/column_prediction_writer.h"

#include <string>

namespace mirel::applier {

namespace {

// The next line of `lines` holding a field, from `at` on, without its line feed.
std::string_view nextTokenLine(std::string_view lines, std::size_t& at) {
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        const std::string_view line = lines.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t") != std::string_view::npos) return line;
    }
    return {};
}

}  // namespace

void writeColumnPredictions(const CrfModel& model, std::string_view lines, OutputFile& output) {
    const FeatureGenerator& generator = model.generator;
    const Options& options = *generator.options;
    if (!generator.testData) return;
    std::size_t at = 0;
    std::string line;
    for (const Sequence& sequence : *generator.testData) {
        for (const Observation& observation : sequence) {
            line.assign(nextTokenLine(lines, at));
            line.push_back(' ');
            // An observation left without a label (-1) gets the empty label.
            line.append(options.labelDictionary.labelOf(observation.predictedLabel));
            output.writeLine(line);
        }
        output.writeLine("");
    }
}

}  // namespace mirel::applier
