// Labelling a test set with a loaded model.
#pragma once

#include "applier/probability_lines.h"
#include "applier/tagging_constraints.h"
#include "core/crf_model.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::applier {

// Builds the edge cache and the test set's state caches (unigram keys only) from the loaded
// features, makes the weight vector from their weights and sets the
// predicted label of every test observation: the best path, or under
// `constraints` the best path they allow. With `lines`, also writes each
// sequence's probability lines as it goes. Throws ProgramExit when the
// constraints allow no path for a sequence.
void apply(CrfModel& model, Options& options, DataSet& testData, const TaggingConstraints& constraints = {},
           ProbabilityLines* lines = nullptr);

}  // namespace mirel::applier
