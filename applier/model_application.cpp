#include "applier/model_application.h"

#include <cstdio>

namespace mirel::applier {

void apply(CrfModel& model, Options& options, DataSet& testData) {
    model.options = &options;
    FeatureGenerator& generator = model.featureGenerator();
    generator.options = &options;
    generator.testData = &testData;

    std::printf("\tCreating edge feature caching...\n");
    generator.buildEdgeCache();
    std::printf("\tCreating state feature caching for each observation...");
    generator.cacheStateFeatures(testData);
    model.decodeTestData();
}

}  // namespace mirel::applier
