#include "applier/model_application.h"

#include "core/console.h"

#include <cstdio>
#include <memory>
#include <string>

#include "applier/prediction_writer.h"
#include "applier/sequence_probabilities.h"
#include "applier/threaded_decoding.h"
#include "core/data_reader.h"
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

// Each sequence's potentials are taken once, for its best path and then its
// probability lines. The best path comes from the n-best search, which
// forms its scores as the plain decoder does: without constraints it is the
// plain decoder's path, bit for bit.
void tagByPotentials(CrfModel& model, DataSet& testData, const TaggingConstraints& constraints,
                     ProbabilityLines* lines) {
    FeatureGenerator& generator = model.featureGenerator();
    if (!generator.hasWeights()) generator.featuresToWeights();
    const Options& options = *generator.options;
    SequenceProbabilities probabilities(generator, constraints);
    const bool nbest = lines && options.nbestCount > 0;
    bool plainDecoderReady = false;
    for (std::size_t s = 0; s < testData.size(); ++s) {
        Sequence& sequence = testData[s];
        if (!probabilities.load(sequence, s)) {
            if (constraints.any()) failWithoutPath(options, constraints, s);
            throw ProgramExit(1, "\nThe probabilities of sequence " + std::to_string(s + 1) +
                                     " overflow: its potentials are too large.\n");
        }
        const NBestDecoder& best = probabilities.bestPaths(nbest ? options.nbestCount : 1);
        if (best.pathCount() > 0) {
            for (std::size_t j = 0; j < sequence.size(); ++j) sequence[j].predictedLabel = best.path(0)[j];
        } else if (!constraints.any()) {
            // Without scaling the scores may underflow where the
            // probabilities do not: the plain decoder labels what it can.
            if (!plainDecoderReady) {
                if (!model.decoder) model.decoder = std::make_unique<ViterbiDecoder>();
                model.decoder->prepare(generator);
                plainDecoderReady = true;
            }
            model.decoder->decodeSequence(sequence);
        } else {
            for (Observation& observation : sequence) observation.predictedLabel = -1;
        }
        if (lines) lines->write(sequence, probabilities, nbest ? &best : nullptr);
    }
}

// Builds the state feature groups (cacheStateFeatures of no data), then
// frees the features' keys, which nothing reads once the edge cache and the
// groups are built: a model applied once makes room for the test data's
// caches.
void buildGroupsAndFreeKeys(FeatureGenerator& generator) {
    DataSet none;
    generator.cacheStateFeatures(none);
    for (Feature& feature : generator.features) feature.key = FeatureKey();
}

}  // namespace

void apply(CrfModel& model, Options& options, DataSet& testData, const TaggingConstraints& constraints,
           ProbabilityLines* lines, bool lastUse) {
    model.options = &options;
    FeatureGenerator& generator = model.featureGenerator();
    generator.options = &options;
    generator.testData = &testData;

    consolePrintf("\tCreating edge feature caching...\n");
    generator.buildEdgeCache();
    consolePrintf("\tCreating state feature caching for each observation...");
    if (lastUse) {
        buildGroupsAndFreeKeys(generator);
        // Nothing looks a predicate up once the groups are built.
        options.predicateDictionary.releaseLookup();
    }
    generator.cacheStateFeatures(testData);
    if (constraints.any() || lines) {
        tagByPotentials(model, testData, constraints, lines);
    } else {
        decodeOnThreads(model, testData, options.decodeThreads);
    }
}

void applyBySequence(CrfModel& model, Options& options, const std::string& testFile,
                     const std::function<void(const Sequence&)>& labelled) {
    model.options = &options;
    FeatureGenerator& generator = model.featureGenerator();
    generator.options = &options;
    DataSet one;
    generator.testData = &one;
    consolePrintf("\tCreating edge feature caching...\n");
    generator.buildEdgeCache();
    consolePrintf("\tCreating state feature caching for each observation...");
    buildGroupsAndFreeKeys(generator);
    if (!generator.hasWeights()) generator.featuresToWeights();
    if (!model.decoder) model.decoder = std::make_unique<ViterbiDecoder>();
    // The decoder takes the state feature groups when prepared: again
    // should a sequence bring groups of its own (a file changed meanwhile).
    std::int32_t preparedGroups = -1;
    readDataSequences(LineSource::file(testFile), options, [&](Sequence& sequence) {
        one.clear();
        one.push_back(std::move(sequence));
        generator.cacheStateFeatures(one);
        if (generator.stateFeatureTable().groupCount() != preparedGroups) {
            model.decoder->prepare(generator);
            preparedGroups = generator.stateFeatureTable().groupCount();
        }
        model.decoder->decodeSequence(one.front());
        labelled(one.front());
    }, false);
}

}  // namespace mirel::applier
