// Tiny random CRF models for the probability and n-best tests, and the
// brute-force oracle: every one of the L^T label paths of a sequence scored
// straight from the feature records and weights.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/feature_generator.h"
#include "core/label_constraints.h"
#include "core/sequence.h"
#include "tests/core/path_scores.h"
#include "tests/support/edge_features.h"
#include "tests/support/state_table_access.h"

namespace mirel::testing {

// All L² edge features, `predicates` predicates with a state feature per
// label each, random weights; sequences whose positions carry 1 to 3 random
// predicates.
class RandomChainModel {
public:
    // Draws the weights here and the predicates in addSequence from the caller's engine, which is
    // kept by reference and must outlive the model.
    RandomChainModel(std::int32_t labels, double edgeWeight, std::int32_t scaling, std::mt19937& random,
                     double weightRange = 2.0, int predicates = 5)
        : random_(random) {
        options.labelCount = labels;
        options.edgeFeatureWeight = edgeWeight;
        options.scaling = scaling;
        // The generator points at this object's own options and data, so a copy of the model would
        // still refer to the original's.
        generator.options = &options;
        generator.testData = &data;
        addEveryEdgeFeature(generator, labels);
        for (int p = 0; p < predicates; ++p) {
            for (std::int32_t y = 0; y < labels; ++y) {
                std::string predicate = "p";
                predicate += std::to_string(p);
                Feature state(y, predicate);
                // Ids are kept, not pointers, because the features vector may move while it grows.
                stateIds_.push_back(generator.addFeature(state));
            }
        }
        generator.buildEdgeCache();
        std::uniform_real_distribution<double> weight(-weightRange, weightRange);
        // Sized once all features are in: three labels and five predicates give 9 + 15 = 24
        // weights.
        generator.weights.resize(generator.features.size());
        for (double& w : generator.weights) w = weight(random_);
    }

    // The reference returned is to the newest element of data; take it afresh after adding another
    // sequence.
    Sequence& addSequence(std::size_t length) {
        std::uniform_int_distribution<std::size_t> pick(0, stateIds_.size() - 1);
        std::uniform_int_distribution<int> count(1, 3);
        Sequence sequence(length);
        for (Observation& observation : sequence) {
            // The draws are independent, so one position can pick the same state feature twice.
            for (int n = count(random_); n > 0; --n) {
                testing::attachStateFeatures(generator, observation,
                                              {&generator.features[static_cast<std::size_t>(stateIds_[pick(random_)])]});
            }
        }
        data.push_back(std::move(sequence));
        return data.back();
    }

    Options options;
    FeatureGenerator generator;
    DataSet data;

private:
    std::mt19937& random_;
    std::vector<std::int32_t> stateIds_;
};

// Every path of a sequence the constraints allow, best first, with its
// probability; equal probabilities ordered by the labels from the last
// position backwards, smaller ids first.
struct EnumeratedPaths {
    std::vector<std::vector<std::int32_t>> paths;
    std::vector<double> probabilities;
    // Stays empty when no path is allowed, and logPartition then stays 0, so check paths first.
    std::vector<std::vector<double>> marginals;  // [position][label]
    double logPartition = 0.0;
};

// Needs at least one position, as scoring starts from state[0]. A null constraint pointer means no
// constraint of that kind.
inline EnumeratedPaths enumeratePaths(const RandomChainModel& model, const Sequence& sequence,
                                      const TransitionConstraints* transitions = nullptr,
                                      const AllowedLabels* allowed = nullptr) {
    const std::int32_t labels = model.options.labelCount;
    const auto [edge, state] = pathScores(model.options, model.generator, sequence);
    const std::size_t length = sequence.size();
    // At length 1 the only label is both first and last, so it must pass the start and the end
    // rule.
    auto valid = [&](const std::vector<std::int32_t>& path) {
        for (std::size_t j = 0; j < length; ++j) {
            if (allowed && !allowed->allowed(static_cast<std::int32_t>(j), path[j])) return false;
            if (!transitions) continue;
            if (j == 0 && !transitions->allowedStart(path[j])) return false;
            if (j + 1 == length && !transitions->allowedEnd(path[j])) return false;
            if (j > 0 && !transitions->allowed(path[j - 1], path[j])) return false;
        }
        return true;
    };
    std::vector<std::vector<std::int32_t>> paths;
    std::vector<double> logScores;
    std::vector<std::int32_t> path(length, 0);
    while (true) {
        if (valid(path)) {
            // A log score is a plain sum; the edge terms already carry the edge weight from
            // pathScores.
            double score = state[0][path[0]];
            for (std::size_t j = 1; j < length; ++j) score += edge[path[j - 1]][path[j]] + state[j][path[j]];
            paths.push_back(path);
            logScores.push_back(score);
        }
        // Counts like an odometer with position 0 fastest: for two labels and length 3, 000, 100,
        // 010, 110, 001 and so on. A carry past the last position ends the loop.
        std::size_t j = 0;
        while (j < length && ++path[j] == labels) path[j++] = 0;
        if (j == length) break;
    }
    EnumeratedPaths result;
    // Without a path, max_element below would return end, which must not be dereferenced.
    if (paths.empty()) return result;
    // Taking out the largest score keeps exp in range: scores 1000 and 999 would overflow, but 1 +
    // 0.368 = 1.368 gives 1000 + 0.313.
    const double top = *std::max_element(logScores.begin(), logScores.end());
    double sum = 0.0;
    for (double score : logScores) sum += std::exp(score - top);
    result.logPartition = top + std::log(sum);
    std::vector<std::size_t> order(paths.size());
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
    // Sorts indices so that paths and scores stay paired. Scores are compared exactly, since a
    // tolerance would not give sort a consistent order. On a tie, 1 0 comes before 0 1, as its
    // last label is smaller.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (logScores[x] != logScores[y]) return logScores[x] > logScores[y];
        return std::lexicographical_compare(paths[x].rbegin(), paths[x].rend(), paths[y].rbegin(), paths[y].rend());
    });
    result.marginals.assign(length, std::vector<double>(static_cast<std::size_t>(labels), 0.0));
    for (std::size_t p : order) {
        const double probability = std::exp(logScores[p] - result.logPartition);
        result.paths.push_back(paths[p]);
        result.probabilities.push_back(probability);
        // A marginal sums the probabilities of the paths with that label at that position, so each
        // position's row adds up to 1 but for rounding.
        for (std::size_t j = 0; j < length; ++j) result.marginals[j][paths[p][j]] += probability;
    }
    return result;
}

}  // namespace mirel::testing
