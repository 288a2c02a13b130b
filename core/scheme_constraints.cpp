/*
 * Turns the scheme's pairwise rule into forbidden starts, ends and transitions by testing every
 * ordered pair of labels, with a default LabelParts standing for both sequence boundaries.
 */
#include "core/scheme_constraints.h"

#include <string>
#include <vector>

namespace mirel {

TransitionConstraints schemeConstraints(TaggingScheme scheme, const LabelDictionary& dictionary,
                                        std::int32_t labels) {
    std::vector<std::string> names;
    for (std::int32_t y = 0; y < labels; ++y) names.push_back(dictionary.labelOf(y));
    std::vector<LabelParts> parts;
    // Names are split once per label here, not once per pair in the quadratic loop below.
    for (const std::string& name : names) parts.push_back(splitLabel(scheme, name));
    const LabelParts outside;
    TransitionConstraints constraints(labels);
    for (std::int32_t y = 0; y < labels; ++y) {
        const LabelParts& label = parts[static_cast<std::size_t>(y)];
        if (!transitionAllowed(scheme, outside, label)) constraints.forbidStart(y);
        if (!transitionAllowed(scheme, label, outside)) constraints.forbidEnd(y);
        for (std::int32_t z = 0; z < labels; ++z) {
            // y comes first and z follows it; z == y is tested too.
            if (!transitionAllowed(scheme, label, parts[static_cast<std::size_t>(z)])) constraints.forbid(y, z);
        }
    }
    return constraints;
}

}  // namespace mirel
