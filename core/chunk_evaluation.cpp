#include "core/chunk_evaluation.h"

#include "core/console.h"

#include <cstdio>

namespace mirel {

ChunkScores ChunkEvaluation::report(const DataSet& data, const Options& options) {
    const LabelDictionary& labels = options.labelDictionary;
    consolePrintf("\n");
    if (!scheme_) {
        scheme_ = options.scheme;
        if (!scheme_) {
            scheme_ = inferScheme(labels.labelNames);
            consolePrintf("Tagging scheme inferred from the labels: %s (--scheme names another)\n",
                        schemeName(*scheme_));
        }
    }
    const ChunkScores scores = scoreChunks(data, labels, *scheme_);
    printChunkTable(scores);
    return scores;
}

}  // namespace mirel
