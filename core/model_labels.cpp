/*
 * Puts the label count back to the model's, then scans the test data for a label the model knows
 * and warns when there is none.
 */
#include "core/model_labels.h"

#include <cstdio>

#include "core/progress.h"

namespace mirel {

void keepModelLabels(Options& options, std::int32_t modelLabels, const DataSet& data, const std::string& testFile) {
    options.labelCount = modelLabels;
    bool anyObservation = false;
    for (const Sequence& sequence : data) {
        for (const Observation& observation : sequence) {
            // One known label settles it, so the scan usually ends early.
            if (observation.label >= 0 && observation.label < modelLabels) return;
            anyObservation = true;
        }
    }
    // Data without observations gives no warning.
    if (!anyObservation || progress::quiet()) return;
    std::fprintf(stderr,
                 "Warning: no label of the test file %s is a label of the model; its evaluation can find no "
                 "prediction right.\n",
                 testFile.c_str());
}

}  // namespace mirel
