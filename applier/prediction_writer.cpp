/*
 * Turns predicted label ids into names and writes them in test order, or hands the whole job to
 * the column writer when column lines are given. Without test data it writes nothing.
 */
#include "applier/prediction_writer.h"

#include "applier/column_prediction_writer.h"

namespace mirel::applier {

void writePredictions(const CrfModel& model, OutputFile& output, const std::string* columnLines) {
    const FeatureGenerator& generator = model.generator;
    const Options& options = *generator.options;
    if (!generator.testData) return;
    if (columnLines) {
        writeColumnPredictions(model, *columnLines, output);
        return;
    }
    for (const Sequence& sequence : *generator.testData) writeSequencePredictions(sequence, options.labelDictionary, output);
}

void writeSequencePredictions(const Sequence& sequence, const LabelDictionary& labels, OutputFile& output) {
    for (const Observation& observation : sequence) {
        // An observation left without a label (-1) gives an empty line.
        output.writeLine(labels.labelOf(observation.predictedLabel));
    }
    // Written for an empty sequence too: two observations give three lines, none gives one.
    output.writeLine("");
}

}  // namespace mirel::applier
