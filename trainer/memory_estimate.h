// What training will need in memory, computed before the edge features,
// caches, workspaces and the minimiser's work area are allocated: a run
// that would need more than the machine has stops at once, with the
// figures and the likely cause, instead of being killed hours later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/options.h"
#include "core/sequence.h"

namespace mirel::trainer {

struct MemoryEstimate {
    std::int64_t labels = 0;
    std::int64_t edgeFeatures = 0;   // labels squared
    std::int64_t stateFeatures = 0;
    std::int64_t workers = 1;
    double residentBytes = 0;        // what the run holds already
    double featureBytes = 0;         // records, keys and index of every feature
    double minimiserBytes = 0;       // weights, gradient, diagonal and L-BFGS corrections
    double workerBytes = 0;          // every worker's sums and workspace
    double total() const { return residentBytes + featureBytes + minimiserBytes + workerBytes; }
};

// The estimate for training on `data` with `stateFeatures` state features.
MemoryEstimate estimateTrainingMemory(const Options& options, const DataSet& data, std::size_t stateFeatures);

// "about N MB (L labels, E edge and S state features, W threads)".
std::string describe(const MemoryEstimate& estimate);

// Ends the run (ProgramExit, status 1) when the estimate exceeds the
// memory the run may use: `options.memoryLimitMB` when set, otherwise the
// machine's physical memory.
void checkTrainingMemory(const Options& options, const MemoryEstimate& estimate);

}  // namespace mirel::trainer
