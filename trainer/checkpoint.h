// The checkpoint file of Mirel_fit: everything a training needs to go on
// after a finished cycle, so that a resumed run computes exactly what the
// uninterrupted run would have.
//
// Format version 1. Every field is 8 bytes, little-endian; f64 is an IEEE
// double, i64 a two's complement integer (bools are 0 or 1).
//
//   header (words 0 to 42)
//     0   magic "MIRELCKP" (the ASCII bytes)
//     1   u64 format version, 1
//     2   u64 fingerprint of the training data, features and options
//         (training_fingerprint.h)
//     3   u64 N, the number of weights
//     4   u64 M, the number of correction pairs (-m)
//     5   i64 cycles finished
//     6   i64 IFLAG of the minimiser after the last cycle (1: evaluate)
//     7   f64 F kept by the loop: the negated log-likelihood of the last
//             evaluation, which the stop rule compares the next one with
//     8-41 the minimiser's state (optimizer::LbfgsState), in this order:
//         i64 reportUnit, i64 errorUnit, f64 GTOL, f64 minStep, f64 maxStep,
//         i64 iteration, i64 evaluationCount, i64 slot, i64 finished,
//         f64 step, f64 initialStep, f64 GNORM, f64 ys, i64 bound, i64 INFO,
//         i64 lineSearchEvaluations, f64 functionTolerance,
//         i64 maxEvaluations, then the line search's: i64 bracketed,
//         i64 firstStage, i64 stepInfo, f64 initialValue, f64 initialSlope,
//         f64 slopeTest, f64 width, f64 previousWidth, f64 bestStep,
//         f64 bestValue, f64 bestSlope, f64 otherStep, f64 otherValue,
//         f64 otherSlope, f64 intervalLow, f64 intervalHigh
//     42  u64 checksum of words 0 to 41
//   body
//         f64 weights[N]      the point the minimiser asks to evaluate next
//         f64 diagonal[N]     the minimiser's diagonal array
//         f64 work[N(2M+1)+2M]  its work array (correction pairs and scratch)
//         u64 checksum of the body's other words
//
// Checksums are WordHash (word_hash.h) over the words. A file is refused
// unless magic, version, both checksums, the fingerprint, N and M all
// match and its size is exactly that of the format.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "optimizer/lbfgs.h"

namespace mirel::trainer {

inline constexpr std::uint64_t kCheckpointVersion = 1;

// One checkpoint's contents; the arrays are the trainer's own, written from
// or read into in place.
struct Checkpoint {
    std::uint64_t fingerprint = 0;
    std::int64_t M = 0;
    std::int64_t cycles = 0;
    std::int64_t IFLAG = 0;
    double F = 0.0;
    optimizer::LbfgsState minimiser;
    std::span<double> weights;   // N entries
    std::span<double> diagonal;  // N entries
    std::span<double> work;      // optimizer::workSize(N, M) entries
};

// Writes the checkpoint to `path`, replacing the file only once it is
// complete; false when it could not be written.
bool writeCheckpoint(const std::string& path, const Checkpoint& checkpoint);

// Reads checkpoint `path` into `checkpoint`, whose fingerprint, M and array
// sizes say what the run expects. Ends the run with status 1 and a message
// naming the file when it cannot be read, is of another format or version,
// is damaged, or belongs to another run; the arrays may then hold part of it.
void readCheckpoint(const std::string& path, Checkpoint& checkpoint);

}  // namespace mirel::trainer
