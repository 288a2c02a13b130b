// What a Model holds: the model file's bytes and the model read from them,
// prepared once for tagging so that tagging only reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "applier/sequence_probabilities.h"
#include "applier/tagging_constraints.h"
#include "core/crf_model.h"
#include "core/options.h"
#include "core/sequence.h"
#include "core/viterbi_decoder.h"
#include "mirel/model.h"

namespace mirel {

struct Model::Loaded {
    // Reads the model file's bytes as Mirel_tag reads the file; `name` is
    // what messages call them. Throws Error as Mirel_tag refuses the file.
    Loaded(std::string fileBytes, const std::string& name);
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    std::string bytes;
    Options options;
    CrfModel model;
    DataSet noData;            // the generator's test data: none, tagging brings its own
    ViterbiDecoder decoder;    // prepared; each tagging call works on a copy
    applier::TaggingConstraints noConstraints;
    // Prepared; each marginals call works on a copy, which shares its table.
    std::optional<applier::SequenceProbabilities> probabilities;
};

}  // namespace mirel
