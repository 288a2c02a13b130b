// The chunk table of a run (--chunks), printed after the token table, under
// the scheme --scheme names or, without it, the one the run's labels imply.
#pragma once

#include <optional>

#include "core/chunk_scores.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel {

class ChunkEvaluation {
public:
    // Scores the decoded `data` and prints the chunk table. The first call
    // of a run without --scheme infers the scheme from the labels of
    // `options` and prints it on a line of its own before the table.
    ChunkScores report(const DataSet& data, const Options& options);

private:
    std::optional<TaggingScheme> scheme_;
};

}  // namespace mirel
