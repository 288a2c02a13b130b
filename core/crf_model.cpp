#include "core/crf_model.h"

namespace mirel {

void CrfModel::decodeTestData() {
    if (!generator.testData) return;
    if (!generator.hasWeights()) generator.featuresToWeights();
    if (!decoder) decoder = std::make_unique<ViterbiDecoder>();
    decoder->decodeDataSet(generator);
}

}  // namespace mirel
