// Model::columnBatch: column text read as Mirel_tag reads a column test
// file, its predicates handed on as texts.
#include "core/column_data_reader.h"
#include "core/line_reader.h"
#include "core/options.h"
#include "core/sequence.h"
#include "library/library_call.h"
#include "library/loaded_model.h"
#include "mirel/model.h"

namespace mirel {

SequenceBatch Model::columnBatch(const std::string& columnText, const std::string& name, bool labelled) const {
    const Options& model = loaded_->options;
    if (!model.featureTemplate) {
        throw Error("The model has no template: its sequences are lists of predicates, not column text");
    }
    return library::libraryCall(nullptr, [&] {
        // The texts get ids of their own here; tagging looks them up in the model.
        Options read;
        DataSet data;
        const LineSource source = LineSource::inMemory(columnText, name);
        if (labelled) {
            readColumns(source, *model.featureTemplate, data, read);
        } else {
            readUnlabelledColumns(source, *model.featureTemplate, data, read);
        }
        SequenceBatch batch;
        for (const Sequence& sequence : data) {
            for (const Observation& observation : sequence) {
                for (const std::int32_t predicate : observation.predicates) {
                    batch.addPredicate(read.predicateDictionary.text(predicate));
                }
                batch.endToken();
            }
            batch.endSequence();
        }
        return batch;
    });
}

}  // namespace mirel
