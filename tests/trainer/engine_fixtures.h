// Small hand-made CRF models for the engine tests, a brute-force oracle over
// all label paths, and the example data through the model-building steps.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crf_model.h"
#include "core/data_reader.h"
#include "core/feature_generator.h"
#include "core/options.h"
#include "core/sequence.h"
#include "tests/support/edge_features.h"
#include "tests/support/state_table_access.h"
#include "tests/support/test_support.h"
#include "trainer/context_dictionary_builder.h"
#include "trainer/feature_extraction.h"
#include "trainer/feature_pruning.h"

namespace mirel::testing {

// A model whose generator, options and training data point at each other;
// never moved once built.
struct EngineModel {
    EngineModel() = default;
    EngineModel(const EngineModel&) = delete;
    EngineModel& operator=(const EngineModel&) = delete;

    Options options;
    FeatureGenerator generator;
    DataSet data;
    std::vector<std::int32_t> stateIds;  // ids of the state features
};

struct RandomModelShape {
    std::int32_t labels = 3;
    std::int32_t sequences = 4;
    std::int32_t minLength = 1;
    std::int32_t maxLength = 5;
    std::int32_t predicates = 4;
    double weightRange = 1.0;
};

// Edge features e_a_b for all pairs (ids a*L+b), unigram state features for
// every (predicate, label) and bigram ones for some (label, previous label);
// each position lists a random choice of state features, some twice.
inline std::unique_ptr<EngineModel> makeRandomModel(std::uint32_t seed, const RandomModelShape& shape) {
    auto model = std::make_unique<EngineModel>();
    std::mt19937 random(seed);
    const std::int32_t labels = shape.labels;
    model->options.labelCount = labels;
    model->generator.options = &model->options;
    model->generator.trainData = &model->data;

    addEveryEdgeFeature(model->generator, labels);
    for (std::int32_t p = 0; p < shape.predicates; ++p) {
        for (std::int32_t y = 0; y < labels; ++y) {
            std::string predicate = "p";
            predicate += std::to_string(p);
            Feature state(y, predicate);
            model->stateIds.push_back(model->generator.addFeature(state));
        }
    }
    for (std::int32_t y = 0; y < labels; ++y) {
        Feature bigram;
        bigram.setState(y, (y + 1) % labels, "Bq");
        model->stateIds.push_back(model->generator.addFeature(bigram));
    }
    model->generator.buildEdgeCache();

    std::uniform_int_distribution<std::int32_t> labelOf(0, labels - 1);
    std::uniform_int_distribution<std::int32_t> lengthOf(shape.minLength, shape.maxLength);
    std::uniform_int_distribution<std::size_t> stateOf(0, model->stateIds.size() - 1);
    std::uniform_int_distribution<std::int32_t> countOf(0, 4);
    for (std::int32_t s = 0; s < shape.sequences; ++s) {
        Sequence sequence(static_cast<std::size_t>(lengthOf(random)));
        for (Observation& observation : sequence) {
            observation.label = labelOf(random);
            const std::int32_t count = countOf(random);
            std::vector<const Feature*> features;
            for (std::int32_t i = 0; i < count; ++i) {
                const Feature* feature =
                    &model->generator.features[static_cast<std::size_t>(model->stateIds[stateOf(random)])];
                features.push_back(feature);
                if (i == 0 && count > 2) features.push_back(feature);
            }
            testing::attachStateFeatures(model->generator, observation, features);
        }
        model->data.push_back(std::move(sequence));
    }

    model->generator.allocateWeights();
    std::uniform_real_distribution<double> weightOf(-shape.weightRange, shape.weightRange);
    for (double& weight : model->generator.weights) weight = weightOf(random);
    return model;
}

struct OracleResult {
    double logli = 0.0;
    std::vector<double> gradient;  // observed minus expected value of every feature
};

// log P(y | x) and its gradient by enumerating all L^T label paths. Edge
// features are those of the edge cache, scaled by the edge-feature weight.
inline OracleResult bruteForce(const FeatureGenerator& generator, const Sequence& sequence,
                               const std::vector<double>& weights) {
    const std::int32_t labels = generator.options->labelCount;
    const long double a = generator.options->edgeFeatureWeight;
    const std::size_t length = sequence.size();
    const std::size_t features = weights.size();

    auto counts = [&](const std::vector<std::int32_t>& path, std::vector<long double>& out) {
        std::fill(out.begin(), out.end(), 0.0L);
        for (std::size_t k = 0; k < length; ++k) {
            for (const Feature* f : generator.stateFeaturesOf(sequence[k])) {
                if (f->label == path[k]) out[static_cast<std::size_t>(f->id)] += f->value;
            }
            if (k == 0) continue;
            for (const Feature* f : generator.edgeFeatures) {
                if (f->label == path[k] && f->prevLabel == path[k - 1]) {
                    out[static_cast<std::size_t>(f->id)] += f->value * a;
                }
            }
        }
    };

    std::vector<std::int32_t> path(length, 0);
    std::vector<long double> pathCounts(features);
    std::vector<long double> expected(features, 0.0L);
    std::vector<long double> scores;
    std::vector<std::vector<long double>> allCounts;
    long double maxScore = -INFINITY;
    while (true) {
        counts(path, pathCounts);
        long double score = 0.0L;
        for (std::size_t l = 0; l < features; ++l) score += pathCounts[l] * weights[l];
        scores.push_back(score);
        allCounts.push_back(pathCounts);
        maxScore = std::max(maxScore, score);
        std::size_t k = 0;
        while (k < length && ++path[k] == labels) path[k++] = 0;
        if (k == length) break;
    }
    long double normaliser = 0.0L;
    for (long double score : scores) normaliser += std::exp(score - maxScore);
    const long double logZ = maxScore + std::log(normaliser);
    for (std::size_t p = 0; p < scores.size(); ++p) {
        const long double probability = std::exp(scores[p] - logZ);
        for (std::size_t l = 0; l < features; ++l) expected[l] += probability * allCounts[p][l];
    }

    std::vector<std::int32_t> gold(length);
    for (std::size_t k = 0; k < length; ++k) gold[k] = sequence[k].label;
    counts(gold, pathCounts);
    long double goldScore = 0.0L;
    for (std::size_t l = 0; l < features; ++l) goldScore += pathCounts[l] * weights[l];

    OracleResult result;
    result.logli = static_cast<double>(goldScore - logZ);
    result.gradient.resize(features);
    for (std::size_t l = 0; l < features; ++l) {
        result.gradient[l] = static_cast<double>(pathCounts[l] - expected[l]);
    }
    return result;
}

// |actual - expected| within `tolerance` relative to max(|expected|, 1).
inline bool closeTo(double actual, double expected, double tolerance) {
    return std::fabs(actual - expected) <= tolerance * std::max(std::fabs(expected), 1.0);
}

// The first `sequences` sequences of examples/train.txt (and, with
// `testData`, all of examples/test.txt) through the model-building steps
// under `options`: dictionary, extraction, pruning and caches. The weights
// are left to the caller.
inline void buildExampleModel(CrfModel& model, Options& options, DataSet& trainData, DataSet* testData,
                              std::size_t sequences) {
    StdoutCapture quiet;
    const std::string examples = std::string(MIREL_SOURCE_DIR) + "/examples/";
    readDataFile(examples + "train.txt", trainData, options);
    if (testData) readDataFile(examples + "test.txt", *testData, options);
    if (trainData.size() > sequences) trainData.resize(sequences);
    options.testFileGiven = testData != nullptr;
    model.options = &options;
    FeatureGenerator& generator = model.generator;
    generator.options = &options;
    generator.trainData = &trainData;
    generator.testData = testData;
    generator.dictionary = &model.contexts;
    trainer::buildDictionary(trainData, model.contexts);
    trainer::extractFeatures(generator);
    trainer::pruneContextPredicates(generator);
    generator.buildStateCaches();
    generator.buildEdgeCache();
}

}  // namespace mirel::testing
