// Exponentiated potentials of the linear-chain CRF, shared by training and
// decoding.
#pragma once

#include <cstdint>

#include "core/dense.h"
#include "core/feature_generator.h"
#include "core/sequence.h"

namespace mirel {

// matrix[y'][y] = exp(a * sum of value * weight over the edge features of
// (y', y)), summed in edge cache order; 1 for a pair without edge feature.
void computeEdgePotentials(const FeatureGenerator& generator, DoubleMatrix& matrix,
                           const double* weights);

// vector[y] = exp(sum of value * weight over the cached state features of
// label y at position `position`), summed in cache order; the cache's
// groups are the generator's; the same for one observation.
void computeStatePotentials(const FeatureGenerator& generator, const Sequence& sequence,
                            std::int32_t position, DoubleVector& vector, const double* weights);
void computeStatePotentials(const FeatureGenerator& generator, const Observation& observation,
                            DoubleVector& vector, const double* weights);
// The same into potentials[0, labels).
void computeStatePotentials(const FeatureGenerator& generator, const Observation& observation, double* potentials,
                            std::int32_t labels, const double* weights);

}  // namespace mirel
