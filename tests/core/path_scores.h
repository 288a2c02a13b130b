// The log-potentials of one sequence taken straight from the feature records
// and weights, for the tests that score every label path by brute force.
#pragma once

#include <cstddef>
#include <vector>

#include "core/feature_generator.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::testing {

struct PathScores {
    std::vector<std::vector<double>> edge;   // [previous label][label], scaled by the edge weight
    std::vector<std::vector<double>> state;  // [position][label]
};

inline PathScores pathScores(const Options& options, const FeatureGenerator& generator, const Sequence& sequence) {
    const std::size_t labels = static_cast<std::size_t>(options.labelCount);
    const double a = options.edgeFeatureWeight;
    const std::vector<double>& weights = generator.weights;
    PathScores scores;
    scores.edge.assign(labels, std::vector<double>(labels, 0.0));
    for (const Feature& feature : generator.features) {
        if (feature.kind == kEdgeFeature) {
            scores.edge[feature.prevLabel][feature.label] += feature.value * weights[feature.id] * a;
        }
    }
    for (const Observation& observation : sequence) {
        std::vector<double> sums(labels, 0.0);
        for (const Feature* feature : generator.stateFeaturesOf(observation)) {
            sums[feature->label] += feature->value * weights[feature->id];
        }
        scores.state.push_back(sums);
    }
    return scores;
}

}  // namespace mirel::testing
