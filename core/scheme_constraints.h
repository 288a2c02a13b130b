// The transitions, first labels and last labels a tagging scheme allows
// among a run's labels, for constrained decoding.
#pragma once

#include <cstdint>

#include "core/label_constraints.h"
#include "core/label_dictionary.h"
#include "core/tagging_scheme.h"

namespace mirel {

// Over the label ids below `labels`: y' -> y is allowed when the scheme
// allows y right after y' (transitionAllowed), a first label when it
// allows it after the sequence's start, a last label when it allows the
// sequence's end after it (both standing as outside).
TransitionConstraints schemeConstraints(TaggingScheme scheme, const LabelDictionary& dictionary,
                                        std::int32_t labels);

}  // namespace mirel
