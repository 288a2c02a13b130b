// Labelled sequences as both programs hold them in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "core/id_list.h"

namespace mirel {

// One position of a sequence: one observation line of a data file.
struct Observation {
    std::int32_t label = -1;           // label id given by the file
    std::int32_t predictedLabel = -1;  // label id chosen by the decoder; -1 until decoded
    // Context predicates in file order, as ids of the run's PredicateDictionary;
    // released once the state cache is built.
    IdList predicates;
    // The state features that can fire here, as the FeatureGenerator's
    // feature groups (FeatureGenerator::stateFeatureGroup), in cache order.
    IdList stateFeatures;
};

using Sequence = std::vector<Observation>;
using DataSet = std::vector<Sequence>;

}  // namespace mirel
