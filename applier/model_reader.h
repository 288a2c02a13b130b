// Reader of the model file Mirel_fit writes: the label lines fill the label
// dictionary, the feature lines the generator's features and key index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crf_model.h"
#include "core/feature_generator.h"
#include "core/options.h"
#include "core/predicate_dictionary.h"

namespace mirel::applier {

// What the reader noticed that later steps must refuse. Line numbers count
// from 1; 0 when there is no such line.
struct ModelFileReport {
    // The first kept feature line whose id is not its position among the kept
    // feature lines.
    std::int64_t misplacedIdLine = 0;
    std::int32_t misplacedId = 0;
    std::int64_t misplacedPosition = 0;
    // The model's template lines (core/template_model_lines.h) with their line numbers.
    struct TemplateLine {
        std::string text;
        std::int64_t number = 0;
    };
    std::vector<TemplateLine> templateLines;
    // The first line that gave "parse model file error.".
    std::int64_t parseErrorLine = 0;
    // The first feature line whose weight is not wholly a number.
    std::int64_t badWeightLine = 0;
    std::string badWeight;
    // The label count of the "#num_of_label:" header; -1 without a header.
    std::int64_t headerLabelCount = -1;
    std::int64_t labelLines = 0;  // label lines read
    std::int64_t largestLabelId = -1;
    // Feature lines with a key not seen before, kept or not.
    std::int64_t featureLines = 0;
    // Whether a state key has a previous label (a model trained with bigram
    // state features).
    bool bigramState = false;
};

// Labels with an id above this are refused, so that a corrupt label line
// cannot make the label table huge.
inline constexpr std::int64_t kMaxLabelId = 10'000'000;

// Reads model file `path` into the label dictionary of `generator.options`
// and into `generator.features` / `featureIndex` (each key mapped to the id
// on its line; the first line of a key wins). Malformed label lines and keys
// print "parse model file error." with the line. Throws ProgramExit when the
// file cannot be read or a weight is not a finite number.
ModelFileReport loadModel(FeatureGenerator& generator, const std::string& path);
// The same for the model's whole text held in memory; `name` stands for the
// file in messages.
ModelFileReport loadModelText(FeatureGenerator& generator, std::string_view text, const std::string& name);

// Loads the model named by `options.modelFile` into the model's generator.
// Ends the run (ProgramExit) when the file is not a model Mirel_fit could
// have written: a line that is neither a label nor a feature line, a weight
// that is not a number, a feature id that is not its position (weights are
// stored by position and looked up by id), no label or no feature, a header
// label count that differs from the label lines, or label ids with a gap
// larger than the number of labels. A model with bigram state features
// sets `options.bigramState`. A model with template lines gives
// the run its template (applier/template_choice.h).
void readModel(CrfModel& model, Options& options);
// The same for the model's whole text held in memory; messages name
// `options.modelFile` as the file.
void readModelText(CrfModel& model, Options& options, std::string_view text);

// A model file read in two steps around the reading of the test file: first
// its header and label lines, then its feature lines, of which only those
// the test data can use are kept (every edge feature, and the state features
// whose predicate the data hold, numbered anew by their position). What the
// run prints and refuses stays what readModel would make it, as long as the
// test file is read in between without printing.
class StagedModelReader {
public:
    // Reads the header and label lines of the model file `options.modelFile`
    // when the file allows two steps: a regular file without template lines
    // whose header and label lines all come before its first feature line,
    // and a run without --template or a progress bar. Otherwise it reads
    // nothing and ready() is false: readModel is the way then.
    StagedModelReader(CrfModel& model, Options& options);
    ~StagedModelReader();
    StagedModelReader(const StagedModelReader&) = delete;
    StagedModelReader& operator=(const StagedModelReader&) = delete;

    bool ready() const { return state_ != nullptr; }
    // Reads the feature lines, keeping the state features whose predicate
    // has an id in `predicates`; then refuses and sets up as readModel does.
    // Once only, when ready().
    void readFeatures(const PredicateDictionary& predicates);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mirel::applier
