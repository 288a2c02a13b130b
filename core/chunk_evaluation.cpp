/*
 * Gathers chunk counts over decoded sequences and prints them as one table. Every path goes
 * through the scheme lookup, which settles the scheme on first use and keeps it, so all sequences
 * are scored alike.
 */
#include "core/chunk_evaluation.h"

#include "core/console.h"

#include <cstdio>
#include <utility>

namespace mirel {

TaggingScheme ChunkEvaluation::scheme(const Options& options) {
    if (!scheme_) {
        scheme_ = options.scheme;
        if (!scheme_) {
            scheme_ = inferScheme(options.labelDictionary.labelNames);
            // Inference can happen while sequences are still being added, so the notice waits for
            // the next report.
            inferenceUnshown_ = true;
        }
    }
    return *scheme_;
}

ChunkScores ChunkEvaluation::report(const DataSet& data, const Options& options) {
    for (const Sequence& sequence : data) add(sequence, options);
    return report(options);
}

void ChunkEvaluation::add(const Sequence& sequence, const Options& options) {
    addChunks(sequence, options.labelDictionary, scheme(options), added_);
}

ChunkScores ChunkEvaluation::report(const Options& options) {
    const TaggingScheme used = scheme(options);
    consolePrintf("\n");
    if (inferenceUnshown_) {
        consolePrintf("Tagging scheme inferred from the labels: %s (--scheme names another)\n", schemeName(used));
        inferenceUnshown_ = false;
    }
    // Taking the counts also resets them, so a following report starts from zero.
    const ChunkScores scores = std::exchange(added_, ChunkScores());
    printChunkTable(scores);
    return scores;
}

}  // namespace mirel
