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

    // The same a decoded sequence at a time, for test data not held whole:
    // each sequence is added, then the table of those added is printed.
    void add(const Sequence& sequence, const Options& options);
    ChunkScores report(const Options& options);

private:
    TaggingScheme scheme(const Options& options);

    std::optional<TaggingScheme> scheme_;
    bool inferenceUnshown_ = false;
    ChunkScores added_;
};

}  // namespace mirel
