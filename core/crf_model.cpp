/*
 * Builds the weight vector and the decoder when they are missing, weights first, then has the
 * decoder prepare for the generator or decode its test data.
 */
#include "core/crf_model.h"

namespace mirel {

ViterbiDecoder& CrfModel::preparedDecoder() {
    if (!generator.hasWeights()) generator.featuresToWeights();
    if (!decoder) decoder = std::make_unique<ViterbiDecoder>();
    decoder->prepare(generator);
    return *decoder;
}

void CrfModel::decodeTestData() {
    if (!generator.testData) return;
    if (!generator.hasWeights()) generator.featuresToWeights();
    if (!decoder) decoder = std::make_unique<ViterbiDecoder>();
    decoder->decodeDataSet(generator);
}

}  // namespace mirel
