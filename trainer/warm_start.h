// Warm start: initial weights taken from an existing model file. This is a
// new minimisation from those weights, not the continuation of the training
// that wrote the model (that is what a checkpoint is for).
#pragma once

#include <string>
#include <vector>

#include "core/feature_generator.h"
#include "core/line_reader.h"

namespace mirel::trainer {

// One weight per feature of `generator`, whose keys must be at hand: the
// weight of the model file's feature with the same key, labels matched by
// name, or `otherWeight` for a feature the model lacks. `matched` receives
// how many were found. Ends the run with status 1 when the file can not be
// read or a line is not a model file's line; messages name `model.name`.
std::vector<double> weightsFromModel(const FeatureGenerator& generator, const LineSource& model,
                                     double otherWeight, std::int32_t& matched);

}  // namespace mirel::trainer
