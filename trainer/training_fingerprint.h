// The fingerprint that ties a checkpoint to the run that wrote it: a hash of
// everything that decides the arithmetic of the training.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/feature_generator.h"

namespace mirel::trainer {

// Hashes the features (kind, labels by name, predicate text, value), the
// training data as the trainer sees it (each position's label and cached
// feature groups) and the options the weights depend on: -a, -b, -c, -e,
// -f, -j, -l, -m, -o, -p, -r, -v, --l1, and the number of workers, which decides
// the order in which the gradient's sums are added. The others (-i, -t, -u,
// -d, -h and the file names) only decide how long the run goes and what it
// shows.
std::uint64_t trainingFingerprint(const FeatureGenerator& generator, std::size_t workerCount);

}  // namespace mirel::trainer
