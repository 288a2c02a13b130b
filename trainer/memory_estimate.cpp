/*
 * Predicts what a training run will take in memory and ends the run when that is too much.
 * estimateTrainingMemory fills four byte counts: what the process holds at the time of the call,
 * the feature records, the minimiser's vectors and the workers' sums. checkTrainingMemory compares
 * their total with a limit and, when it is exceeded, picks the advice in its ProgramExit by the
 * largest part. buildAndTrain calls the pair twice, with 0 state features before the dictionary is
 * built and with their count afterwards.
 */
#include "trainer/memory_estimate.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/program_exit.h"

namespace mirel::trainer {

namespace {

// Bytes per feature, measured on this build: the record (40), its key and
// its slot in the key index (32 together).
constexpr double kFeatureRecordBytes = 72;
// Per worker: about nine label-by-label arrays of doubles for the edge
// terms, and one and a half doubles per state feature for its sums.
constexpr double kWorkerBytesPerEdge = 72;
constexpr double kWorkerBytesPerStateFeature = 12;

// The first two fields of statm are the total and the resident size in pages, hence the product
// with the page size. When the file cannot be read the result is 0, and the total then leaves out
// what the run already holds.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// A result of 0 means the size is unknown, since sysconf gives -1 on failure; without a
// --memory-limit, checkTrainingMemory then makes no comparison.
double physicalBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

// The workers training makes: with more threads asked for than sequences,
// one (as LbfgsTrainer::createWorkers does).
std::int64_t workerCount(std::int32_t threads, std::size_t sequences) {
    // 8 threads for 5 sequences give 1 worker, 8 for 8 give 8. The rule has to match
    // createWorkers, or workerBytes is scaled by the wrong count.
    if (threads > 1 && static_cast<std::size_t>(threads) > sequences) return 1;
    return std::max(1, threads);
}

}  // namespace

MemoryEstimate estimateTrainingMemory(const Options& options, const DataSet& data, std::size_t stateFeatures) {
    MemoryEstimate estimate;
    estimate.labels = options.labelCount;
    // The product is taken in 64 bits: a million labels give 10^12 edge features, far beyond 32
    // bits.
    estimate.edgeFeatures = estimate.labels * estimate.labels;
    estimate.stateFeatures = static_cast<std::int64_t>(stateFeatures);
    const double features = static_cast<double>(estimate.edgeFeatures + estimate.stateFeatures);
    estimate.residentBytes = residentBytes();
    estimate.featureBytes = features * kFeatureRecordBytes;
    // Weights, gradient and diagonal, and 2M + 1 numbers per feature for the
    // L-BFGS corrections.
    const double memory = std::max(0, options.lbfgsMemory);
    // With 100,000 features and -m 5 this is 100,000 * 8 * 14 = 11,200,000 bytes.
    estimate.minimiserBytes = features * sizeof(double) * (3 + 2 * memory + 1);
    std::size_t longest = 0;
    for (const Sequence& sequence : data) longest = std::max(longest, sequence.size());
    // A worker's passes hold a few vectors of the labels per position of the
    // longest sequence.
    const double perWorker = static_cast<double>(estimate.edgeFeatures) * kWorkerBytesPerEdge +
                             static_cast<double>(estimate.stateFeatures) * kWorkerBytesPerStateFeature +
                             static_cast<double>(longest) * static_cast<double>(estimate.labels) * 4 * sizeof(double);
    estimate.workers = workerCount(options.threadCount, data.size());
    estimate.workerBytes = perWorker * static_cast<double>(estimate.workers);
    return estimate;
}

std::string describe(const MemoryEstimate& estimate) {
    char text[256];
    std::snprintf(text, sizeof text, "about %.0f MB (%lld labels, %lld edge and %lld state features, %d thread%s)",
                  megabytes(estimate.total()), static_cast<long long>(estimate.labels),
                  static_cast<long long>(estimate.edgeFeatures), static_cast<long long>(estimate.stateFeatures),
                  static_cast<int>(estimate.workers), estimate.workers == 1 ? "" : "s");
    return text;
}

void checkTrainingMemory(const Options& options, const MemoryEstimate& estimate) {
    const double available =
        options.memoryLimitMB > 0 ? static_cast<double>(options.memoryLimitMB) * 1024.0 * 1024.0 : physicalBytes();
    // A total equal to the limit still passes.
    if (available <= 0 || estimate.total() <= available) return;
    const double largest = std::max({estimate.featureBytes, estimate.minimiserBytes, estimate.workerBytes});
    std::string cause;
    // With a single worker there are no threads to cut, so even a largest workerBytes falls
    // through to the later causes.
    if (largest == estimate.workerBytes && estimate.workers > 1) {
        cause = "Each of the " + std::to_string(estimate.workers) +
                " threads keeps its own sums: fewer threads (-x) need less.";
    } else if (largest == estimate.minimiserBytes && options.lbfgsMemory > 7) {
        cause = "-m " + std::to_string(options.lbfgsMemory) +
                " is the likely cause: L-BFGS keeps 2m + 1 numbers per feature; -m 3 to 7 needs far less.";
    } else if (estimate.edgeFeatures >= estimate.stateFeatures) {
        // In the check before the dictionary is built stateFeatures is 0, so this case is always
        // chosen over the last one.
        cause = "The labels are the likely cause: every distinct first field of a data line is a label, and the "
                "edge features grow with their square. Is the label the first field of every line, and are the "
                "fields separated by spaces?";
    } else {
        cause = "The features are the likely cause: higher thresholds for rare features (-f) and rare context "
                "predicates (-r) keep fewer.";
    }
    char limit[128];
    std::snprintf(limit, sizeof limit, ", more than the %.0f MB %s.\n", megabytes(available),
                  options.memoryLimitMB > 0 ? "of --memory-limit" : "this machine has");
    throw ProgramExit(1, "\nOut of memory: training needs " + describe(estimate) + limit + cause + "\n");
}

}  // namespace mirel::trainer
