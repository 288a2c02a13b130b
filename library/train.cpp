// train(): the steps of a Mirel_fit run from reading the data on, on the
// sets' text in memory, in the calling thread.
#include <memory>
#include <string>

#include "core/crf_model.h"
#include "core/feature_template.h"
#include "core/line_reader.h"
#include "core/options.h"
#include "library/core_options.h"
#include "library/library_call.h"
#include "library/loaded_model.h"
#include "mirel/model.h"
#include "trainer/model_pipeline.h"
#include "trainer/model_writer.h"

namespace mirel {

namespace {

// What Mirel_fit refuses on its command line, told in the library's words.
void checkSets(const TrainingSet& data, const TrainOptions& options, const TrainingSet* test) {
    if (data.empty()) throw Error("No training data: the training set has no sequence");
    if (test && test->empty()) throw Error("The test set has no sequence");
    if (test && test->templateText() != data.templateText()) {
        throw Error("The test set must be read as the training set is: both column text with the same template, "
                    "or both sequences of predicates");
    }
    if (options.chunks && !test) throw Error("chunks scores the test set: it needs one");
    if (options.bestModel && !test) throw Error("The best model is chosen on the test set: it needs one");
}

// The name a set's text goes by in messages: the one it was given, or `otherwise`.
std::string nameOf(const std::string& name, const char* otherwise) { return name.empty() ? otherwise : name; }

}  // namespace

Model train(const TrainingSet& data, const TrainOptions& trainOptions, const TrainingSet* test, Sink* sink) {
    checkSets(data, trainOptions, test);
    Options options = library::coreOptions(trainOptions);
    return library::libraryCall(sink, [&] {
        if (!data.templateText().empty()) {
            trainer::useTemplate(options, readTemplate(
                LineSource::inMemory(data.templateText(), nameOf(data.templateName(), "(template)"))));
        }
        if (!trainOptions.initModel.empty()) {
            options.initModelFile = "(initial model)";
            options.initModelText = trainOptions.initModel;
        }
        trainer::RunData runData;
        const LineSource testSource = test ? LineSource::inMemory(test->text(), nameOf(test->name(), "(test set)"))
                                           : LineSource();
        trainer::readRunData(LineSource::inMemory(data.text(), nameOf(data.name(), "(training set)")),
                             test ? &testSource : nullptr, options, runData);
        std::string best;
        if (trainOptions.bestModel) options.bestModelText = &best;
        CrfModel model;
        trainer::trainModel(model, options, runData);
        // Without a finished cycle there is no best one: the model is the last one.
        std::string text = best.empty() ? trainer::modelText(model.generator) : std::move(best);
        return Model(std::make_shared<const Model::Loaded>(std::move(text), "(trained model)"));
    });
}

}  // namespace mirel
