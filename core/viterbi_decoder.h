// Best label path of every sequence of a data set under the current weights
// (max-product Viterbi over the exponentiated potentials, rows optionally
// rescaled against underflow); writes each observation's predictedLabel.
#pragma once

#include <cstdint>
#include <vector>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"

namespace mirel {

struct PathEntry {
    double score = 0.0;           // best (scaled) path score ending in this label here
    std::int32_t backpointer = -1;  // previous label on that path; -1 when none scored above 0
};

using PathRow = std::vector<PathEntry>;

// Divisor of a row when scaling is on: its score sum when that is positive,
// else 1 (1 for an empty row).
double rowNormaliser(const PathRow& row);
void divideRow(PathRow& row, double divisor);
// Index of the first entry with the largest score (0 for an empty row).
std::int32_t bestInRow(const PathRow& row);

class ViterbiDecoder {
public:
    // Decodes every sequence of the generator's test data.
    void decodeDataSet(const FeatureGenerator& generator);
    void prepare(const FeatureGenerator& generator);
    void decodeSequence(Sequence& sequence);

private:
    const FeatureGenerator* generator_ = nullptr;
    DataSet* testData_ = nullptr;
    std::int32_t labelCount_ = 0;
    std::int32_t featureCount_ = 0;
    const double* weights_ = nullptr;
    bool prepared_ = false;
    DoubleMatrix edgePotentials_;
    DoubleVector statePotentials_;
    std::vector<double> scaleFactors_;
    PathRow rowTemplate_;
    std::vector<PathRow> pathRows_;
};

}  // namespace mirel
