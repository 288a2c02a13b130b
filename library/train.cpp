// train(): a Mirel_fit run in the calling thread, its command line made
// from the options, its data files and outputs in a scratch directory.
#include <cstdio>
#include <string>
#include <vector>

#include "core/column_data_reader.h"
#include "core/crf_model.h"
#include "core/model_labels.h"
#include "core/options.h"
#include "core/program_exit.h"
#include "library/library_call.h"
#include "library/loaded_model.h"
#include "library/scratch_directory.h"
#include "mirel/model.h"
#include "trainer/model_pipeline.h"
#include "trainer/model_writer.h"
#include "trainer/trainer_arguments.h"

namespace mirel {

namespace {

// A double that reads back as the same double.
std::string exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

int penaltyMethod(const std::string& penalty) {
    if (penalty == "l2") return 2;
    if (penalty == "l1") return 1;
    if (penalty == "none") return 0;
    throw Error("penalty must be \"l2\", \"l1\" or \"none\", not \"" + penalty + "\"");
}

// The Mirel_fit command line of these options, ending with the files.
std::vector<std::string> commandLine(const TrainOptions& o, const std::string& trainFile, const std::string& modelFile,
                                     const std::string& dictFile, const std::string* testFile) {
    std::vector<std::string> words = {
        "Mirel_fit",
        "-v", exact(o.variance),
        "-o", std::to_string(penaltyMethod(o.penalty)),
        "-i", std::to_string(o.maxIterations),
        "-l", exact(o.initialWeight),
        "-e", exact(o.lbfgsEpsilon),
        "-p", exact(o.stopEpsilon),
        "-m", std::to_string(o.lbfgsMemory),
        "-c", o.scaling ? "1" : "0",
        "-f", std::to_string(o.featureThreshold),
        "-r", std::to_string(o.contextThreshold),
        "-b", o.edgeFeatures ? "1" : "0",
        "-j", o.bigramStateFeatures ? "1" : "0",
        "-x", std::to_string(o.threads),
        "-a", exact(o.edgeWeight),
        "-d", dictFile,
    };
    if (o.l1 != 0.0) {
        words.push_back("--l1");
        words.push_back(exact(o.l1));
    }
    if (o.compact) words.push_back("--compact");
    if (testFile) {
        words.push_back("-t");
        words.push_back(*testFile);
    }
    words.push_back(trainFile);
    words.push_back(modelFile);
    return words;
}

}  // namespace

Model train(const TrainingSet& data, const TrainOptions& trainOptions, const TrainingSet* test, Sink* sink) {
    if (data.empty()) throw Error("No training data: the training set has no sequence");
    if (test && test->empty()) throw Error("The test set has no sequence");
    const library::ScratchDirectory scratch;
    const std::string trainFile = scratch.path("train.txt");
    const std::string testFile = scratch.path("test.txt");
    const std::string modelFile = scratch.path("model.txt");
    library::writeWholeFile(trainFile, data.dataText());
    if (test) library::writeWholeFile(testFile, test->dataText());
    const std::vector<std::string> words =
        commandLine(trainOptions, trainFile, modelFile, scratch.path("dict.txt"), test ? &testFile : nullptr);

    return library::libraryCall(sink, [&] {
        std::vector<const char*> argv;
        for (const std::string& word : words) argv.push_back(word.c_str());
        Options options;
        trainer::parseArguments(static_cast<int>(argv.size()), argv.data(), options);
        DataSet trainData;
        readExamples(options.trainFile, trainData, options);
        const std::int32_t trainingLabels = options.labelCount;
        DataSet testData;
        if (options.testFileGiven) {
            readExamples(options.testFile, testData, options);
            keepModelLabels(options, trainingLabels, testData, options.testFile);
        }
        CrfModel model;
        trainer::buildAndTrain(model, options, trainData, options.testFileGiven ? &testData : nullptr);
        trainer::saveModel(model, trainer::runFiles(options));
        std::string bytes = library::readWholeFile(modelFile);
        return Model(std::make_shared<const Model::Loaded>(modelFile, std::move(bytes)));
    });
}

}  // namespace mirel
