// Labelling a test set with a loaded model.
#pragma once

#include "core/crf_model.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::applier {

// Builds the edge cache and the test set's state caches (unigram keys only) from the loaded
// features, makes the weight vector from their weights and sets the
// predicted label of every test observation.
void apply(CrfModel& model, Options& options, DataSet& testData);

}  // namespace mirel::applier
