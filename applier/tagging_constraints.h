// The constraints of a tagging run: the transitions a tagging scheme allows
// and, from an --allowed file, the labels allowed at each test token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/label_constraints.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::applier {

struct TaggingConstraints {
    std::optional<TransitionConstraints> transitions;
    // One entry per test sequence, or none; with the --allowed file's line
    // of each sequence's first token, for messages.
    std::vector<AllowedLabels> allowed;
    std::vector<std::int64_t> allowedLines;

    bool any() const { return transitions.has_value() || !allowed.empty(); }
    const TransitionConstraints* transitionsOrNull() const { return transitions ? &*transitions : nullptr; }
    const AllowedLabels* allowedFor(std::size_t sequence) const {
        return allowed.empty() ? nullptr : &allowed[sequence];
    }
};

// The constraints the options ask for, over the run's labels (those of the
// model come first, `modelLabels` of them); reads the --allowed file.
TaggingConstraints makeConstraints(const Options& options, const DataSet& testData, std::int32_t modelLabels);

}  // namespace mirel::applier
