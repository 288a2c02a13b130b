// The checkpoint file of Mirel_fit: everything a training needs to go on
// after a finished cycle, so that a resumed run computes exactly what the
// uninterrupted run would have.
//
// Format version 1. Every field is 8 bytes, little-endian; f64 is an IEEE
// double, i64 a two's complement integer (bools are 0 or 1).
//
//   header
//     0   magic "MIRELCKP" (the ASCII bytes)
//     1   u64 format version, 1
//     2   u64 fingerprint of the training data, features and options
//         (training_fingerprint.h)
//     3   u64 N, the number of weights
//     4   u64 M, the number of correction pairs (-m)
//     5   i64 cycles finished
//     6   i64 IFLAG of the minimiser after the last cycle (1: evaluate)
//     7   f64 F kept by the loop: the negated objective of the last
//             evaluation, which the stop rule compares the next one with
//     8   i64 1 when a best held-out score (--best-model) is kept, else 0
//     9   f64 that score (0 when none)
//     10  i64 minimiser: 1 L-BFGS, 2 OWL-QN (--l1)
//     11  u64 S, the number of state words that follow
//     12  S words: the minimiser's scalars (minimiser_state_words.cpp has
//         their order): for L-BFGS 34 words, i64 reportUnit, i64 errorUnit,
//         f64 GTOL, f64 minStep, f64 maxStep, i64 iteration,
//         i64 evaluationCount, i64 slot, i64 finished, f64 step,
//         f64 initialStep, f64 GNORM, f64 ys, i64 bound, i64 INFO,
//         i64 lineSearchEvaluations, f64 functionTolerance,
//         i64 maxEvaluations, and the line search's i64 bracketed,
//         i64 firstStage, i64 stepInfo, f64 initialValue, f64 initialSlope,
//         f64 slopeTest, f64 width, f64 previousWidth, f64 bestStep,
//         f64 bestValue, f64 bestSlope, f64 otherStep, f64 otherValue,
//         f64 otherSlope, f64 intervalLow, f64 intervalHigh; for OWL-QN 9
//         words, f64 startValue, f64 step, f64 pseudoGradientNorm,
//         i64 iteration, i64 evaluations, i64 newest, i64 pairs,
//         i64 trials, i64 started
//     12+S u64 checksum of words 0 to 11+S
//   body, f64 arrays one after the other
//     weights[N]: the point the minimiser asks to evaluate next;
//     L-BFGS: diagonal[N], work[N(2M+1)+2M] (correction pairs and scratch);
//     OWL-QN: steps[MN], gradientChanges[MN], rho[M], start[N],
//             startGradient[N], pseudoGradient[N], direction[N];
//     then u64 checksum of the body's other words
//
// Checksums are WordHash (word_hash.h) over the words. A file is refused
// unless magic, version, both checksums, the fingerprint, N, M, the
// minimiser and S all match and its size is exactly that of the format, and
// unless the minimiser's state fits M (training_checkpoint.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirel::trainer {

inline constexpr std::uint64_t kCheckpointVersion = 1;

// A checkpoint's header fields; its body is the arrays given with it.
struct Checkpoint {
    std::uint64_t fingerprint = 0;
    std::int64_t M = 0;
    std::int64_t cycles = 0;
    std::int64_t IFLAG = 0;
    double F = 0.0;
    std::optional<double> bestScore;
    std::int64_t minimiser = 0;
    std::vector<std::uint64_t> state;
};

// Writes the checkpoint with `arrays` (the weights first) to `path`,
// replacing the file only once it is complete; false when it could not be
// written.
bool writeCheckpoint(const std::string& path, const Checkpoint& checkpoint,
                     std::span<const std::span<const double>> arrays);

// Checks what can be checked before the run's data are read: that `path`
// is a checkpoint of this format version with an intact header. Ends the
// run as readCheckpoint does.
void checkCheckpointHeader(const std::string& path);

// Ends the run with status 1: checkpoint `path` can not be resumed from, for
// `reason` ("it is damaged (...)", say).
[[noreturn]] void refuseCheckpoint(const std::string& path, const std::string& reason);

// Reads checkpoint `path` into `checkpoint` and `arrays`. The fingerprint,
// M, minimiser, the size of `state` and the sizes of the arrays say what
// the run expects. Ends the run with status 1 and a message naming the file
// when it cannot be read, is of another format or version, is damaged, or
// belongs to another run; the arrays may then hold part of it.
void readCheckpoint(const std::string& path, Checkpoint& checkpoint,
                    std::span<const std::span<double>> arrays);

}  // namespace mirel::trainer
