#include "trainer/training_report.h"

namespace mirel::trainer {

TrainingReport::TrainingReport(CrfModel& model) : model_(model) {}

void TrainingReport::afterCycle(const CycleFigures&) {
    const FeatureGenerator& generator = model_.generator;
    const Options& options = *generator.options;
    if (options.testFileGiven && options.chunkScores) chunks_.report(*generator.testData, options);
}

}  // namespace mirel::trainer
