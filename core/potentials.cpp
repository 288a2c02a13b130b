/*
 * Turns weighted feature sums into exponentiated tables, one over label pairs and one over the
 * labels at a position. A table is zeroed, filled by adding value times weight per feature, and
 * exponentiated only after the last addition. The state overloads narrow from a sequence to an
 * observation to a plain array, where the work is done.
 */
#include "core/potentials.h"

#include <cmath>

namespace mirel {

void computeEdgePotentials(const FeatureGenerator& generator, DoubleMatrix& matrix,
                           const double* weights) {
    const double edgeWeight = generator.options->edgeFeatureWeight;
    matrix.fill(0.0);
    for (const Feature* feature : generator.edgeFeatures) {
        matrix.at(feature->prevLabel, feature->label) +=
            static_cast<double>(feature->value) * weights[feature->id] * edgeWeight;
    }
    // Features sharing a pair were added up first, so contributions of 0.5 and 1.0 end here as
    // exp(1.5), about 4.48.
    double* cell = matrix.data();
    const std::size_t cells = static_cast<std::size_t>(matrix.rows()) * matrix.columns();
    for (std::size_t i = 0; i < cells; ++i) cell[i] = std::exp(cell[i]);
}

void computeStatePotentials(const FeatureGenerator& generator, const Sequence& sequence,
                            std::int32_t position, DoubleVector& vector, const double* weights) {
    computeStatePotentials(generator, sequence[static_cast<std::size_t>(position)], vector, weights);
}

void computeStatePotentials(const FeatureGenerator& generator, const Observation& observation,
                            DoubleVector& vector, const double* weights) {
    computeStatePotentials(generator, observation, vector.data(), vector.size(), weights);
}

void computeStatePotentials(const FeatureGenerator& generator, const Observation& observation, double* potentials,
                            std::int32_t labels, const double* weights) {
    // The caller's array needs no initial values, but `labels` must exceed the label of every
    // feature reached below, since the writes are not range checked.
    for (std::int32_t i = 0; i < labels; ++i) potentials[i] = 0.0;
    for (const std::int32_t group : observation.stateFeatures) {
        for (const Feature* feature : generator.stateFeatureGroup(group)) {
            potentials[feature->label] += static_cast<double>(feature->value) * weights[feature->id];
        }
    }
    for (std::int32_t i = 0; i < labels; ++i) potentials[i] = std::exp(potentials[i]);
}

}  // namespace mirel
