// Decoding a test set on several threads.
#pragma once

#include <cstdint>

#include "core/crf_model.h"
#include "core/sequence.h"

namespace mirel::applier {

// Sets the predicted labels of `data` as model.decodeTestData() does, the
// sequences split into `threads` blocks of about equal tokens, each decoded
// on its own thread by a copy of the prepared decoder (the copies share the
// model's tables and only read them). A sequence's path does not depend on
// the others, so the labels are those of decoding in order. A failure of any
// thread reaches the caller.
void decodeOnThreads(CrfModel& model, DataSet& data, std::int32_t threads);

}  // namespace mirel::applier
