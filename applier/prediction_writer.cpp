#include "applier/prediction_writer.h"

#include <cstdio>

#include "core/output_file.h"

namespace mirel::applier {

bool writePredictions(const CrfModel& model) {
    const FeatureGenerator& generator = model.generator;
    const Options& options = *generator.options;
    OutputFile output(options.predictionFile);
    bool ok = output.isOpen();
    if (ok && generator.testData) {
        for (const Sequence& sequence : *generator.testData) {
            for (const Observation& observation : sequence) {
                // An observation left without a label (-1) gives an empty line.
                output.writeLine(options.labelDictionary.labelOf(observation.predictedLabel));
            }
            output.writeLine("");
        }
    }
    if (ok) ok = output.commit();
    if (!ok) std::printf("Open prediction file failed!\n");
    return ok;
}

}  // namespace mirel::applier
