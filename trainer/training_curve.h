// The training curve (--curve): one record per training cycle, kept in
// memory and rendered as CSV.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirel::trainer {

struct CurveRow {
    std::int32_t cycle = 0;
    std::int32_t evaluations = 0;  // objective evaluations so far
    double logLikelihood = 0.0;    // penalised, at the cycle's evaluation
    double gradientNorm = 0.0;     // L2 norm of its gradient
    double weightNorm = 0.0;       // L2 norm of the weights the cycle ends with
    double elapsedSeconds = 0.0;   // since training began
    // Held-out scores in percent of the weights the cycle ends with.
    std::optional<double> accuracy;                          // with -t
    std::optional<double> chunkPrecision, chunkRecall, chunkF1;  // with -t and --chunks
};

class TrainingCurve {
public:
    // The columns: the six of every row, then accuracy when `heldOut`, then
    // the chunk scores when `chunks` too.
    TrainingCurve(bool heldOut, bool chunks);

    void add(const CurveRow& row);
    const std::vector<CurveRow>& rows() const { return rows_; }
    bool heldOut() const { return heldOut_; }
    bool chunks() const { return chunks_; }
    // The header line and one line per row, each ended by "\n".
    std::string csv() const;

private:
    bool heldOut_;
    bool chunks_;
    std::vector<CurveRow> rows_;
};

}  // namespace mirel::trainer
