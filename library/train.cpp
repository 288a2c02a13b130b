// train(): the steps of a Mirel_fit run from reading the data on, on the
// set's text in memory, in the calling thread.
#include <memory>
#include <string>

#include "core/crf_model.h"
#include "core/line_reader.h"
#include "core/options.h"
#include "library/core_options.h"
#include "library/library_call.h"
#include "library/loaded_model.h"
#include "mirel/model.h"
#include "trainer/model_pipeline.h"
#include "trainer/model_writer.h"

namespace mirel {

Model train(const TrainingSet& data, const TrainOptions& trainOptions, const TrainingSet* test, Sink* sink) {
    if (data.empty()) throw Error("No training data: the training set has no sequence");
    if (test && test->empty()) throw Error("The test set has no sequence");
    Options options = library::coreOptions(trainOptions);
    return library::libraryCall(sink, [&] {
        trainer::RunData runData;
        const LineSource testSource = test ? LineSource::inMemory(test->dataText(), "(test set)") : LineSource();
        trainer::readRunData(LineSource::inMemory(data.dataText(), "(training set)"), test ? &testSource : nullptr,
                             options, runData);
        CrfModel model;
        trainer::trainModel(model, options, runData);
        return Model(std::make_shared<const Model::Loaded>(trainer::modelText(model.generator), "(trained model)"));
    });
}

}  // namespace mirel
