// The run options of a library training, made from its TrainOptions.
#pragma once

#include "core/options.h"
#include "mirel/train_options.h"

namespace mirel::library {

// The Options a Mirel_fit run with the same settings has; throws Error for
// a value that Mirel_fit refuses or that has no option of it.
Options coreOptions(const TrainOptions& options);

}  // namespace mirel::library
