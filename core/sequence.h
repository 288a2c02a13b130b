// Labelled sequences as both programs hold them in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirel {

struct Feature;

// One position of a sequence: one observation line of a data file.
struct Observation {
    std::int32_t label = -1;           // label id given by the file
    std::int32_t predictedLabel = -1;  // label id chosen by the decoder; -1 until decoded
    std::vector<std::string> predicates;  // context predicates in file order; cleared once cached
    std::vector<const Feature*> stateFeatures;  // state features that can fire here (not owned)
};

using Sequence = std::vector<Observation>;
using DataSet = std::vector<Sequence>;

}  // namespace mirel
