// The edge features of a hand-made model, added the way the trainer numbers
// them, so that a test can find edge (label, previous label) at id
// label * L + previous label.
#pragma once

#include <cstdint>

#include "core/feature.h"
#include "core/feature_generator.h"

namespace mirel::testing {

// Adds all L² edge features, the previous label varying fastest.
inline void addEveryEdgeFeature(FeatureGenerator& generator, std::int32_t labels) {
    for (std::int32_t label = 0; label < labels; ++label) {
        for (std::int32_t prevLabel = 0; prevLabel < labels; ++prevLabel) {
            Feature edge(label, prevLabel);
            generator.addFeature(edge);
        }
    }
}

}  // namespace mirel::testing
