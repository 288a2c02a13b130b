// The trainer's options in words, with the defaults of Mirel_fit (a test
// holds them to the program's).
#pragma once

#include <cstdint>
#include <string>

namespace mirel {

struct TrainOptions {
    double variance = 100.0;           // -v: prior variance of the L2 penalty
    std::string penalty = "l2";        // -o: "l2", "l1" (Laplacian prior) or "none"
    double l1 = 0.0;                   // --l1 C1 > 0: OWL-QN with C1 * sum |lambda|
    std::int32_t maxIterations = 60;   // -i
    double initialWeight = 0.0;        // -l
    double lbfgsEpsilon = 0.0001;      // -e
    double stopEpsilon = 0.001;        // -p
    std::int32_t lbfgsMemory = 7;      // -m
    bool scaling = true;               // -c
    std::int32_t featureThreshold = 1;  // -f
    std::int32_t contextThreshold = 1;  // -r
    bool edgeFeatures = true;          // -b
    bool bigramStateFeatures = false;  // -j
    std::int32_t threads = 2;          // -x
    double edgeWeight = 1.0;           // -a
    bool compact = false;              // --compact
    // -u: amount of diagnostic lines (0 none; 2 and more: the minimiser's
    // reports), which go to the run's sink with the others.
    std::int32_t debugLevel = 1;
    // --init: the bytes of a model file whose weights the training starts
    // from; features it lacks start at initialWeight. Empty: none.
    std::string initModel;
    // --chunks, --scheme: with a test set, chunk-level scores after each
    // cycle's token table, chunks read in this tagging scheme ("IOB1",
    // "IOB2", "IOE1", "IOE2", "IOBES"; empty: inferred from the labels).
    bool chunks = false;
    std::string scheme;
    // --best-model: with a test set, the model trained is that of the cycle
    // that scored best on it (chunk F1 with chunks, else token accuracy).
    bool bestModel = false;
};

}  // namespace mirel
