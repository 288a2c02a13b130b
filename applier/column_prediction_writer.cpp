/*
 * Writes the predictions by walking the test data and the kept text of the column file in step,
 * without storing the text per token.
 */
#include "applier/column_prediction_writer.h"

#include <string>

#include "core/column_reader.h"

namespace mirel::applier {

std::string_view ColumnTokenLines::next() {
    std::string_view line;
    while (lines_.next(line)) {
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
            // Lines and observations are matched by order alone, so the text must hold one
            // non-blank line per observation; once it runs out, only the space and label are
            // written.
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
