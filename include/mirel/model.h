// A trained model: tags sequences, saves and loads the model file, in a
// file or in memory. A Model is immutable once made; any number of threads
// may tag with one model at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mirel/sequence_batch.h"
#include "mirel/sink.h"
#include "mirel/train_options.h"
#include "mirel/training_set.h"

namespace mirel {

class Model {
public:
    // Reads a model file Mirel_fit wrote; throws Error as Mirel_tag refuses it.
    static Model load(const std::string& path, Sink* sink = nullptr);
    static Model fromBytes(const std::string& bytes, Sink* sink = nullptr);

    // The model file's bytes, as Mirel_fit writes them.
    const std::string& bytes() const;
    void save(const std::string& path) const;

    // The model's labels, by id.
    std::vector<std::string> labels() const;
    // The best label path of each sequence; a predicate the model does not
    // know is ignored.
    std::vector<std::vector<std::string>> tag(const std::vector<TokenSequence>& sequences) const;
    // The sentences of column-file text (the label field last, as Mirel_tag
    // reads a column test file) with the predicates the model's template
    // makes of them; throws Error for a model without a template and for
    // text Mirel_tag refuses, naming the text `name` (its file's path, say).
    // Text that is not `labelled` has no label field: every field is the
    // token's, and the template may read the last one too.
    SequenceBatch columnBatch(const std::string& columnText, const std::string& name = "(column text)",
                              bool labelled = true) const;
    // The label id of every token of the batch, sequence after sequence.
    std::vector<std::int32_t> tagBatch(const SequenceBatch& batch) const;
    // The marginal probability of every label (by id) at every token of the
    // batch: labels().size() values per token, tokens in batch order.
    std::vector<double> marginalsBatch(const SequenceBatch& batch) const;

    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    ~Model();

private:
    struct Loaded;
    explicit Model(std::shared_ptr<const Loaded> loaded);
    std::shared_ptr<const Loaded> loaded_;
    friend Model train(const TrainingSet&, const TrainOptions&, const TrainingSet*, Sink*);
};

// Trains on `data` as Mirel_fit does with the same options (the same model
// file, byte for byte); with `test` also evaluates on it after each cycle,
// as -t does. Lines go to `sink` (quiet when null). A sink that stops the
// training keeps the model of the last finished cycle. Throws Error.
Model train(const TrainingSet& data, const TrainOptions& options, const TrainingSet* test = nullptr,
            Sink* sink = nullptr);

}  // namespace mirel
