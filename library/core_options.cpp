/*
 * Copies the caller's TrainOptions field by field into a default-constructed Options, so a field
 * without an assignment here keeps its default. The penalty name, l1 and the scheme name are
 * checked and throw Error; the other numbers go over as given, except that a thread count below 1
 * becomes 1.
 */
#include "library/core_options.h"

#include <cmath>
#include <string>

#include "core/tagging_scheme.h"
#include "mirel/error.h"

namespace mirel::library {

namespace {

// -o: 2 the Gaussian prior, 1 the Laplacian one, 0 none.
std::int32_t penaltyMethod(const std::string& penalty) {
    // The match is exact, so "L2" or an empty string ends in the Error below.
    if (penalty == "l2") return 2;
    if (penalty == "l1") return 1;
    if (penalty == "none") return 0;
    throw Error("penalty must be \"l2\", \"l1\" or \"none\", not \"" + penalty + "\"");
}

}  // namespace

Options coreOptions(const TrainOptions& o) {
    Options options;
    options.priorVariance = o.variance;
    options.penaltyMethod = penaltyMethod(o.penalty);
    // As --l1 takes it; 0 is no --l1 at all (plain L-BFGS).
    if (!std::isfinite(o.l1) || o.l1 < 0.0) {
        // NaN compares false with < 0.0, so it is isfinite that catches it, along with the
        // infinities.
        throw Error("l1 takes a number C1 >= 0, not " + std::to_string(o.l1));
    }
    options.l1Given = o.l1 != 0.0;
    options.l1Weight = o.l1;
    options.maxIterations = o.maxIterations;
    options.initialLambda = o.initialWeight;
    options.lbfgsEps = o.lbfgsEpsilon;
    options.stopEps = o.stopEpsilon;
    options.lbfgsMemory = o.lbfgsMemory;
    options.scaling = o.scaling ? 1 : 0;
    options.rareFeatureThreshold = o.featureThreshold;
    options.rareContextThreshold = o.contextThreshold;
    options.bigramEdge = o.edgeFeatures;
    options.bigramState = o.bigramStateFeatures;
    // At least one worker computes the log-likelihood, as with -x 0.
    options.threadCount = o.threads < 1 ? 1 : o.threads;
    options.edgeFeatureWeight = o.edgeWeight;
    options.compactModel = o.compact;
    options.debugLevel = o.debugLevel;
    options.chunkScores = o.chunks;
    if (!o.scheme.empty()) {
        options.scheme = schemeFromName(o.scheme);
        // An empty scheme name skips this lookup and leaves options.scheme at its default.
        if (!options.scheme) throw Error("Unknown tagging scheme '" + o.scheme + "'; the schemes are " + schemeNames());
    }
    return options;
}

}  // namespace mirel::library
