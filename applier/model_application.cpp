#include "applier/model_application.h"

#include <cstdio>
#include <string>

#include "applier/sequence_probabilities.h"
#include "core/program_exit.h"

namespace mirel::applier {

namespace {

[[noreturn]] void failWithoutPath(const Options& options, const TaggingConstraints& constraints,
                                  std::size_t sequence) {
    if (!constraints.allowed.empty()) {
        const std::int64_t line = constraints.allowedLines[sequence];
        throw ProgramExit("\nAllowed-labels file " + options.allowedFile + ", line " + std::to_string(line) +
                              ": the constraints allow no label path for the sequence starting here.\n",
                          options.allowedFile, line);
    }
    throw ProgramExit("\nData file " + options.testFile + ": the constraints allow no label path for sequence " +
                          std::to_string(sequence + 1) + ".\n",
                      options.testFile);
}

// The best path each sequence's constraints allow, from the n-best search
// with n = 1, which forms its scores as the plain decoder does.
void decodeWithConstraints(FeatureGenerator& generator, DataSet& testData, const TaggingConstraints& constraints) {
    if (!generator.hasWeights()) generator.featuresToWeights();
    SequenceProbabilities probabilities(generator, constraints);
    for (std::size_t s = 0; s < testData.size(); ++s) {
        Sequence& sequence = testData[s];
        if (!probabilities.load(sequence, s)) failWithoutPath(*generator.options, constraints, s);
        // Without scaling the search's scores may underflow where the
        // probabilities do not: the positions then stay unlabelled, as the
        // plain decoder leaves them.
        const NBestDecoder& best = probabilities.bestPaths(1);
        for (std::size_t j = 0; j < sequence.size(); ++j) {
            sequence[j].predictedLabel = best.pathCount() > 0 ? best.path(0)[j] : -1;
        }
    }
}

}  // namespace

void apply(CrfModel& model, Options& options, DataSet& testData, const TaggingConstraints& constraints) {
    model.options = &options;
    FeatureGenerator& generator = model.featureGenerator();
    generator.options = &options;
    generator.testData = &testData;

    std::printf("\tCreating edge feature caching...\n");
    generator.buildEdgeCache();
    std::printf("\tCreating state feature caching for each observation...");
    generator.cacheStateFeatures(testData);
    if (constraints.any()) {
        decodeWithConstraints(generator, testData, constraints);
    } else {
        model.decodeTestData();
    }
}

}  // namespace mirel::applier
