// Labels first met in a test file: they take the ids after the model's
// labels, so the evaluation table still lists them, but the model has no
// weights for them and they take no part in training or decoding.
#pragma once

#include <cstdint>
#include <string>

#include "core/options.h"
#include "core/sequence.h"

namespace mirel {

// After the test file `testFile` was read into `data`: gives
// `options.labelCount` back the model's `modelLabels`, and warns on
// standard error (unless --quiet) when no observation of the file has a
// label of the model.
void keepModelLabels(Options& options, std::int32_t modelLabels, const DataSet& data, const std::string& testFile);

}  // namespace mirel
