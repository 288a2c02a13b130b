/*
 * Collects one row per cycle and renders them all as CSV on request, with the two flags fixed at
 * construction deciding the columns of both header and rows.
 */
#include "trainer/training_curve.h"

#include <cstdio>

namespace mirel::trainer {

namespace {

// Writes the comma before the number, so the line must already hold its first field: 12.3456 with
// "%.3f" appends ",12.346".
void appendNumber(std::string& line, const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    line.push_back(',');
    line.append(buffer);
}

}  // namespace

// Chunk columns need held-out data, so `chunks` without `heldOut` counts as false.
TrainingCurve::TrainingCurve(bool heldOut, bool chunks) : heldOut_(heldOut), chunks_(heldOut && chunks) {}

void TrainingCurve::add(const CurveRow& row) { rows_.push_back(row); }

std::string TrainingCurve::csv() const {
    std::string csv = "cycle,evaluations,log_likelihood,gradient_norm,weight_norm,elapsed_seconds";
    if (heldOut_) csv += ",accuracy";
    if (chunks_) csv += ",chunk_precision,chunk_recall,chunk_f1";
    csv += '\n';
    for (const CurveRow& row : rows_) {
        std::string line = std::to_string(row.cycle) + "," + std::to_string(row.evaluations);
        appendNumber(line, "%.10g", row.logLikelihood);
        appendNumber(line, "%.10g", row.gradientNorm);
        appendNumber(line, "%.10g", row.weightNorm);
        appendNumber(line, "%.3f", row.elapsedSeconds);
        // The flags, not the row, decide the columns: a missing score becomes 0.0000, which keeps
        // the row aligned with the header.
        if (heldOut_) appendNumber(line, "%.4f", row.accuracy.value_or(0.0));
        if (chunks_) {
            appendNumber(line, "%.4f", row.chunkPrecision.value_or(0.0));
            appendNumber(line, "%.4f", row.chunkRecall.value_or(0.0));
            appendNumber(line, "%.4f", row.chunkF1.value_or(0.0));
        }
        csv += line;
        csv += '\n';
    }
    return csv;
}

}  // namespace mirel::trainer
