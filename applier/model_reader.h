// Reader of the model file Mirel_fit writes: the label lines fill the label
// dictionary, the feature lines the generator's features and key index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/crf_model.h"
#include "core/feature_generator.h"
#include "core/options.h"

namespace mirel::applier {

// What the reader noticed that later steps must refuse.
struct ModelFileReport {
    // The first kept feature line whose id is not its position among the kept
    // feature lines (line numbers count from 1; 0 when every id fits).
    std::int64_t misplacedIdLine = 0;
    std::int32_t misplacedId = 0;
    std::int64_t misplacedPosition = 0;
    // The model's template lines (core/template_model_lines.h) with their line numbers.
    struct TemplateLine {
        std::string text;
        std::int64_t number = 0;
    };
    std::vector<TemplateLine> templateLines;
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

// Loads the model named by `options.modelFile` into the model's generator;
// ends the run when a feature id is not its position, since weights are
// stored by position and looked up by id. A model with template lines gives
// the run its template (applier/template_choice.h).
void readModel(CrfModel& model, Options& options);

}  // namespace mirel::applier
