#include "trainer/model_pipeline.h"

#include "core/console.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/column_data_reader.h"
#include "core/model_labels.h"
#include "core/program_main.h"
#include "core/program_exit.h"
#include "core/progress.h"

#include "trainer/context_dictionary_builder.h"
#include "trainer/feature_extraction.h"
#include "trainer/feature_pruning.h"
#include "trainer/lbfgs_trainer.h"
#include "trainer/memory_estimate.h"
#include "trainer/ranks.h"
#include "trainer/warm_start.h"

namespace mirel::trainer {

namespace {

// Sub-step 6: learns the weights, from `initialWeights` when not empty, and
// copies them into the feature records.
void buildModel(CrfModel& model, std::vector<double> initialWeights, std::vector<SequenceShare> shares,
                ranks::TrainingSize size) {
    consolePrintf("\n\t6) Building model...");
    {
        LbfgsTrainer trainer;
        trainer.takeShares(std::move(shares), size);
        if (!initialWeights.empty()) trainer.startFrom(std::move(initialWeights));
        trainer.train(model);
    }
    model.featureGenerator().weightsToFeatures();
}

}  // namespace

void useTemplate(Options& options, FeatureTemplate featureTemplate) {
    options.featureTemplate = std::move(featureTemplate);
    if (options.featureTemplate->hasBigramTemplates()) options.bigramState = true;
}

void readRunData(const LineSource& train, const LineSource* test, Options& options, RunData& data) {
    std::int64_t before = wallSeconds();
    consolePrintf("Step 2. Reading training data...");
    readExamples(train, data.train, options);
    printElapsed("elapsed: ", wallSeconds() - before);
    if (data.train.empty()) throw ProgramExit("\nNo training data in " + train.name + "\n", train.name);

    // The model's labels are those of the training file.
    const std::int32_t trainingLabels = options.labelCount;
    options.testFileGiven = test ? 1 : 0;
    if (test) {
        before = wallSeconds();
        consolePrintf("\n\tReading test data...");
        readExamples(*test, data.test, options);
        keepModelLabels(options, trainingLabels, data.test, test->name);
        printElapsed("elapsed: ", wallSeconds() - before);
    }
}

void buildAndTrain(CrfModel& model, Options& options, DataSet& trainData, DataSet* testData) {
    model.options = &options;
    if (!model.contexts.empty()) model.contexts.clear();

    FeatureGenerator& generator = model.generator;
    if (testData) generator.testData = testData;
    generator.trainData = &trainData;
    generator.options = &options;
    generator.dictionary = &model.contexts;

    consolePrintf("\n\t1) Building dictionary...");
    // The edge features alone may be beyond memory (labels by the million
    // from a damaged file): checked before the dictionary is built, and
    // again with the state features once it is.
    checkTrainingMemory(options, estimateTrainingMemory(options, trainData, 0));
    {
        const progress::Step step("building the dictionary");
        buildDictionary(trainData, model.contexts);
    }
    consolePrintf("Total %d context predictions\n", static_cast<int>(model.contexts.size()));
    {
        const MemoryEstimate estimate = estimateTrainingMemory(
            options, trainData, unigramFeatureCount(model.contexts, options.predicateDictionary, options));
        checkTrainingMemory(options, estimate);
        if (progress::enabled()) progress::note("memory: " + describe(estimate));
    }

    consolePrintf("\t2) Performing feature extraction...");
    {
        const progress::Step step("extracting the features");
        extractFeatures(generator);
    }
    consolePrintf("Total %d features generated\n", generator.featureCount());

    consolePrintf("\t3) Pruning feature set...");
    {
        const progress::Step step("pruning the feature set");
        pruneContextPredicates(generator);
    }
    consolePrintf("%d context predictions after pruning\n", static_cast<int>(model.contexts.size()));

    // Across ranks each keeps the sequences of its own shares only: their
    // caches are all it builds.
    std::vector<SequenceShare> shares;
    const ranks::TrainingSize size = ranks::keepOwnSequences(trainData, options.threadCount, shares);

    consolePrintf("\t4) Creating state feature caching for each observation...");
    {
        const progress::Step step("building the state feature caches");
        generator.buildStateCaches(size.sequences - trainData.size());
    }

    consolePrintf("\n\t5) Creating edge feature caching...");
    {
        const progress::Step step("building the edge feature cache");
        generator.buildEdgeCache();
    }

    std::vector<double> initialWeights;
    if (!options.initModelFile.empty()) {
        std::int32_t matched = 0;
        initialWeights =
            weightsFromModel(generator, LineSource{options.initModelFile, options.initModelText},
                             options.initialLambda, matched);
        consolePrintf("\n\tStarting from the weights of %s: %d of %d features found in it",
                    options.initModelFile.c_str(), matched, generator.featureCount());
    }

    // Training reads no key and looks up no predicate text: the keys, their
    // index and the texts' lookup table are freed meanwhile and the keys
    // written again for the model file (a later lookup builds the tables
    // again; the trainer hands the freed pages back to the system).
    generator.featureIndex.release();
    generator.setKeysAside(options.predicateDictionary);
    options.predicateDictionary.releaseLookup();
    buildModel(model, std::move(initialWeights), std::move(shares), size);
    generator.restoreKeys(options.predicateDictionary);
}

void trainModel(CrfModel& model, Options& options, RunData& data) {
    consolePrintf("\nStep 3. Starting training the model...");
    buildAndTrain(model, options, data.train, options.testFileGiven ? &data.test : nullptr);
}

}  // namespace mirel::trainer
