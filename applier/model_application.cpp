#include "applier/model_application.h"

#include "core/console.h"

#include <cstdio>
#include <memory>
#include <optional>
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

// Labels sequences one at a time from their potentials, under the run's
// constraints, writing their probability lines. Each sequence's potentials
// are taken once, for its best path and then its probability lines. The
// best path comes from the n-best search, which forms its scores as the
// plain decoder does: without constraints it is the plain decoder's path,
// bit for bit.
class PotentialTagger {
public:
    PotentialTagger(CrfModel& model, const TaggingConstraints& constraints, ProbabilityLines* lines)
        : model_(model), generator_(model.featureGenerator()), constraints_(constraints), lines_(lines) {
        if (!generator_.hasWeights()) generator_.featuresToWeights();
        nbest_ = lines && generator_.options->nbestCount > 0;
        prepare();
    }

    // Takes the generator's state feature groups: again whenever they grew.
    void prepare() {
        probabilities_.emplace(generator_, constraints_);
        plainDecoderReady_ = false;
    }

    // Sets the predicted labels of test sequence number `index` (from 0).
    // Throws ProgramExit when the constraints allow it no path, or its
    // probabilities overflow.
    void tag(Sequence& sequence, std::size_t index) {
        const Options& options = *generator_.options;
        SequenceProbabilities& probabilities = *probabilities_;
        if (!probabilities.load(sequence, index)) {
            if (constraints_.any()) failWithoutPath(options, constraints_, index);
            throw ProgramExit(1, "\nThe probabilities of sequence " + std::to_string(index + 1) +
                                     " overflow: its potentials are too large.\n");
        }
        const NBestDecoder& best = probabilities.bestPaths(nbest_ ? options.nbestCount : 1);
        if (best.pathCount() > 0) {
            for (std::size_t j = 0; j < sequence.size(); ++j) sequence[j].predictedLabel = best.path(0)[j];
        } else if (!constraints_.any()) {
            // Without scaling the scores may underflow where the
            // probabilities do not: the plain decoder labels what it can.
            if (!plainDecoderReady_) {
                model_.preparedDecoder();
                plainDecoderReady_ = true;
            }
            model_.decoder->decodeSequence(sequence);
        } else {
            for (Observation& observation : sequence) observation.predictedLabel = -1;
        }
        if (lines_) lines_->write(sequence, probabilities, nbest_ ? &best : nullptr);
    }

private:
    CrfModel& model_;
    FeatureGenerator& generator_;
    const TaggingConstraints& constraints_;
    ProbabilityLines* lines_;
    bool nbest_ = false;
    std::optional<SequenceProbabilities> probabilities_;
    bool plainDecoderReady_ = false;
};

// Builds the state feature groups (cacheStateFeatures of no data), then
// frees the features' keys, which nothing reads once the edge cache and the
// groups are built: a model applied once makes room for the test data's
// caches.
void buildGroupsAndFreeKeys(FeatureGenerator& generator) {
    DataSet none;
    generator.cacheStateFeatures(none);
    for (Feature& feature : generator.features) feature.key = FeatureKey();
}

// Points the model and its generator at the run's options and at `data`,
// the test data cached, and builds the edge cache, printing the step's
// first lines.
FeatureGenerator& startCaching(CrfModel& model, Options& options, DataSet& data) {
    model.options = &options;
    FeatureGenerator& generator = model.featureGenerator();
    generator.options = &options;
    generator.testData = &data;
    consolePrintf("\tCreating edge feature caching...\n");
    generator.buildEdgeCache();
    consolePrintf("\tCreating state feature caching for each observation...");
    return generator;
}

}  // namespace

void apply(CrfModel& model, Options& options, DataSet& testData, const TaggingConstraints& constraints,
           ProbabilityLines* lines, bool lastUse) {
    FeatureGenerator& generator = startCaching(model, options, testData);
    if (lastUse) {
        buildGroupsAndFreeKeys(generator);
        // Nothing looks a predicate up once the groups are built.
        options.predicateDictionary.releaseLookup();
    }
    generator.cacheStateFeatures(testData);
    if (constraints.any() || lines) {
        PotentialTagger tagger(model, constraints, lines);
        for (std::size_t s = 0; s < testData.size(); ++s) tagger.tag(testData[s], s);
    } else {
        decodeOnThreads(model, testData, options.decodeThreads);
    }
}

void applyBySequence(CrfModel& model, Options& options, const std::string& testFile, std::size_t sequences,
                     const TaggingConstraints& constraints, ProbabilityLines* lines,
                     const std::function<void(const Sequence&)>& labelled, std::string* fileLines) {
    DataSet one;
    FeatureGenerator& generator = startCaching(model, options, one);
    buildGroupsAndFreeKeys(generator);
    std::optional<PotentialTagger> tagger;
    if (constraints.any() || lines) {
        tagger.emplace(model, constraints, lines);
    } else {
        model.preparedDecoder();
    }
    // Both take the state feature groups when prepared: again should a
    // sequence bring groups of its own (a file changed meanwhile).
    std::int32_t preparedGroups = generator.stateFeatureTable().groupCount();
    std::size_t index = 0;
    readDataSequences(LineSource::file(testFile), options, [&](Sequence& sequence) {
        one.clear();
        one.push_back(std::move(sequence));
        generator.cacheStateFeatures(one);
        if (generator.stateFeatureTable().groupCount() != preparedGroups) {
            if (tagger) {
                tagger->prepare();
            } else {
                model.preparedDecoder();
            }
            preparedGroups = generator.stateFeatureTable().groupCount();
        }
        if (tagger) {
            try {
                tagger->tag(one.front(), index);
            } catch (const ProgramExit&) {
                // Held whole, every sequence's "." comes before the refusal.
                for (std::size_t rest = index + 1; rest < sequences; ++rest) consolePrintf(".");
                throw;
            }
        } else {
            model.decoder->decodeSequence(one.front());
        }
        ++index;
        labelled(one.front());
    }, false, fileLines);
}

}  // namespace mirel::applier
