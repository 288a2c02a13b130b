/*
 * Loads a model into one immutable Loaded and tags batches with it. The Loaded constructor does
 * all the preparation; afterwards each tagging or marginals call copies the prepared decoder or
 * probabilities and writes only to its copy, which is what lets threads share a model. Both calls
 * go sequence by sequence: SequenceFiller turns predicate texts into state feature groups, then
 * the copy computes the results, appended in batch order. tag is a wrapper that packs nested lists
 * into a batch and turns label ids back into names.
 */
#include "mirel/model.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "applier/model_reader.h"
#include "applier/sequence_probabilities.h"
#include "applier/tagging_constraints.h"
#include "core/pending_outputs.h"
#include "core/run_files.h"
#include "library/library_call.h"
#include "library/loaded_model.h"

namespace mirel {

namespace {

// The bytes of the model file at `path`.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Can not open model file " + path);
    std::ostringstream bytes;
    // An empty file inserts nothing, which sets failbit on `bytes` but leaves its string empty and
    // usable.
    bytes << in.rdbuf();
    if (in.bad()) throw Error("Can not read model file " + path);
    return std::move(bytes).str();
}

}  // namespace

Model::Loaded::Loaded(std::string fileBytes, const std::string& name) : bytes(std::move(fileBytes)) {
    options.modelFile = name;
    applier::readModelText(model, options, bytes);
    options.labelCount = options.labelDictionary.count();
    FeatureGenerator& generator = model.generator;
    // The generator points at this object's own options and noData, so a Loaded must stay at its
    // address: it can't be copied, and a Model moves only the shared_ptr to it.
    generator.options = &options;
    generator.testData = &noData;
    // Every predicate of the model gets an id now, so that tagging only looks
    // texts up and the state feature groups are built once.
    for (const Feature& feature : generator.features) {
        if (feature.kind == kStateFeature) options.predicateDictionary.intern(feature.predicate());
    }
    generator.buildEdgeCache();
    generator.cacheStateFeatures(noData);
    generator.featuresToWeights();
    // prepare takes the test data, label count and weights from the generator, so it has to follow
    // the pointer assignments above and featuresToWeights.
    decoder.prepare(generator);
    probabilities.emplace(generator, noConstraints);
}

Model::Model(std::shared_ptr<const Loaded> loaded) : loaded_(std::move(loaded)) {}
// A moved-from Model has a null loaded_, which the member functions dereference; it may only be
// assigned to or destroyed.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

Model Model::load(const std::string& path, Sink* sink) {
    return library::libraryCall(sink, [&] {
        // A directory is refused as Mirel_tag refuses it.
        RunFiles files;
        files.inputs.push_back({kModelFile, path, "Can not open model file " + path});
        checkRunFiles(files);
        return Model(std::make_shared<const Loaded>(readWholeFile(path), path));
    });
}

Model Model::fromBytes(const std::string& bytes, Sink* sink) {
    return library::libraryCall(sink, [&] { return Model(std::make_shared<const Loaded>(bytes, "(model bytes)")); });
}

const std::string& Model::bytes() const { return loaded_->bytes; }

void Model::save(const std::string& path) const {
    // As Mirel_fit writes its model: a temporary file renamed over the old one.
    library::libraryCall(nullptr, [&] {
        PendingOutputs outputs;
        // An exception from open or write leaves before commit is reached.
        outputs.open({kModelFile, path, "Can not write model file " + path}).write(loaded_->bytes);
        outputs.commit();
    });
}

std::vector<std::string> Model::labels() const { return loaded_->options.labelDictionary.labelNames; }

namespace {

// Fills `sequence` with the state feature groups of sequence `s` of the
// batch; the buffers are the caller's, kept across sequences.
class SequenceFiller {
public:
    explicit SequenceFiller(const FeatureGenerator& generator)
        : predicates_(generator.options->predicateDictionary), table_(generator.stateFeatureTable()) {}

    void fill(const SequenceBatch& batch, std::size_t s, Sequence& sequence) {
        const std::size_t first = batch.firstToken(s);
        const std::size_t length = batch.tokenCount(s);
        sequence.resize(length);
        // Without this return, first + length - 1 below would name the token before the sequence,
        // or wrap around when first is 0.
        if (length == 0) return;
        // A sequence's predicates are looked up together, which overlaps
        // the table's memory reads.
        const std::size_t base = batch.firstPredicate(first);
        // Each token's predicates start where the previous token's end, so [base, end) covers the
        // whole sequence without gaps. With tokens of 2, 0 and 3 predicates starting at 10, base
        // is 10 and end 15, and the third token's predicates 12 to 14 find their ids at ids_[2] to
        // ids_[4].
        const std::size_t end = batch.endPredicate(first + length - 1);
        texts_.clear();
        // These are views into the batch's text, valid only while the batch is unchanged; they are
        // rebuilt on each call.
        for (std::size_t p = base; p < end; ++p) texts_.push_back(batch.predicate(p));
        ids_.resize(texts_.size());
        predicates_.findAll(texts_, ids_);
        for (std::size_t j = 0; j < length; ++j) {
            groups_.clear();
            for (std::size_t p = batch.firstPredicate(first + j); p < batch.endPredicate(first + j); ++p) {
                const std::int32_t group = table_.groupOfPredicate(ids_[p - base]);
                // A negative group means the predicate adds nothing to the token, so a token can
                // end up with no groups at all.
                if (group >= 0) groups_.push_back(group);
            }
            // The caller reuses `sequence`, and resize keeps existing observations, so the groups
            // of the previous sequence must go before the new ones are appended.
            sequence[j].stateFeatures.truncate(0);
            sequence[j].stateFeatures.append(groups_);
        }
    }

private:
    const PredicateDictionary& predicates_;
    const StateFeatureTable& table_;
    std::vector<std::string_view> texts_;
    std::vector<std::int32_t> ids_;
    std::vector<std::int32_t> groups_;
};

}  // namespace

std::vector<std::int32_t> Model::tagBatch(const SequenceBatch& batch) const {
    SequenceFiller filler(loaded_->model.generator);
    // The decoder's rows are this call's own; the model is only read.
    ViterbiDecoder decoder = loaded_->decoder;
    std::vector<std::int32_t> labels;
    labels.reserve(batch.tokenTotal());
    Sequence sequence;
    for (std::size_t s = 0; s < batch.sequenceCount(); ++s) {
        filler.fill(batch, s, sequence);
        decoder.decodeSequence(sequence);
        // One id is added per token, and none for an empty sequence, so ids line up with the
        // batch's token numbers; tag relies on this.
        for (const Observation& observation : sequence) labels.push_back(observation.predictedLabel);
    }
    return labels;
}

std::vector<double> Model::marginalsBatch(const SequenceBatch& batch) const {
    SequenceFiller filler(loaded_->model.generator);
    applier::SequenceProbabilities probabilities = *loaded_->probabilities;
    const std::int32_t labels = probabilities.labels();
    std::vector<double> marginals;
    marginals.reserve(batch.tokenTotal() * static_cast<std::size_t>(labels));
    Sequence sequence;
    for (std::size_t s = 0; s < batch.sequenceCount(); ++s) {
        filler.fill(batch, s, sequence);
        if (sequence.empty()) continue;
        // load must succeed before computeMarginals, and that must run before marginal is read.
        // The message counts sequences from 1.
        if (!probabilities.load(sequence, s)) {
            throw Error("The probabilities of sequence " + std::to_string(s + 1) +
                        " overflow: its potentials are too large");
        }
        probabilities.computeMarginals();
        for (std::size_t j = 0; j < sequence.size(); ++j) {
            for (std::int32_t y = 0; y < labels; ++y) {
                // Label y of batch token t lands at t * labels + y: with 3 labels, label 1 of
                // token 2 is value 7.
                marginals.push_back(probabilities.marginal(static_cast<std::int32_t>(j), y));
            }
        }
    }
    return marginals;
}

std::vector<std::vector<std::string>> Model::tag(const std::vector<TokenSequence>& sequences) const {
    SequenceBatch batch;
    for (const TokenSequence& tokens : sequences) {
        for (const Token& token : tokens) {
            for (const std::string& predicate : token) batch.addPredicate(predicate);
            batch.endToken();
        }
        batch.endSequence();
    }
    const std::vector<std::int32_t> ids = tagBatch(batch);
    const std::vector<std::string>& names = loaded_->options.labelDictionary.labelNames;
    std::vector<std::vector<std::string>> result;
    // Runs on across sequences because ids is flat: after a first sequence of 2 tokens, the second
    // one starts at ids[2].
    std::size_t token = 0;
    for (const TokenSequence& tokens : sequences) {
        std::vector<std::string>& labels = result.emplace_back();
        for (std::size_t j = 0; j < tokens.size(); ++j, ++token) {
            const std::int32_t id = ids[token];
            // A negative id has no name and gives an empty string, keeping one entry per token.
            labels.push_back(id >= 0 ? names[static_cast<std::size_t>(id)] : std::string());
        }
    }
    return result;
}

}  // namespace mirel
