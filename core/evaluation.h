// Token-level precision, recall and F1 per label and overall.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "core/sequence.h"

namespace mirel {

// The counts of the evaluation table, gathered a decoded sequence at a time
// (for test data that are not held whole).
class PredictionCounts {
public:
    // Counts for labels 0 .. labelCount - 1; other labels are not counted.
    explicit PredictionCounts(std::int32_t labelCount);
    void add(const Sequence& sequence);
    // The evaluation table (evaluatePredictions) of the sequences added.
    void print(const Options& options) const;
    // refuseUnlabelledPositions for the sequences added.
    void refuseUnlabelledPositions() const;

private:
    std::vector<std::int32_t> correct_, model_, manual_;
    std::int64_t unlabelled_ = 0;
    std::int64_t positions_ = 0;
};

// Prints the evaluation table of a decoded data set.
void evaluatePredictions(const DataSet& data, const Options& options);

// Percentage of the observations whose predicted label is their label (0
// for no observations).
double tokenAccuracy(const DataSet& data);

// Ends the run (ProgramExit, status 1) when the decoder left positions of
// `data` without a label, which happens only when every path to them
// scores 0, infinity or not a number; the message says how many and what
// to change.
void refuseUnlabelledPositions(const DataSet& data);

}  // namespace mirel
