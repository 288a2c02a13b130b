// Writers of the trainer's two output files: the model file (labels and
// features with their weights, read back by Mirel_tag) and the dictionary
// file (the context predicates after pruning, in byte order, for people).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/context_dictionary.h"
#include "core/crf_model.h"
#include "core/feature_generator.h"
#include "core/output_file.h"
#include "core/predicate_dictionary.h"
#include "core/run_files.h"

namespace mirel::trainer {

// "#num_of_label:<L>", the template lines when the run has a template, one
// "**<label> <id>" line per label id, then one feature line per feature in
// id order. A compact model (--compact) keeps all lines but the features'
// and of those only the ones whose weight is not written as 0, numbered
// from 0 in their order.
void writeModel(const FeatureGenerator& generator, OutputFile& file);
// The same lines as one text, each ending with a line feed.
std::string modelText(const FeatureGenerator& generator);

// The id each feature has in the compact model file, -1 for a feature it
// leaves out. When every weight is written as 0 the first feature stays, so
// that the file still has a feature line.
std::vector<std::int32_t> compactIds(const std::vector<Feature>& features);

// One line per entry in unsigned byte order of the predicate texts (taken
// from `predicates`): "<predicate> <id>" and, per label,
// " <label>:<count>:<featureId>". With `writtenIds` (one per feature) the
// feature ids are those, as in a compact model file.
void writeDictionary(const ContextDictionary& dictionary, const PredicateDictionary& predicates,
                     OutputFile& file, std::span<const std::int32_t> writtenIds = {});

// Writes the model file and the dictionary file of `files` and puts both in
// place together; when either could not be written, neither replaces what
// was there and the run ends naming each file that failed.
void saveModel(CrfModel& model, const RunFiles& files);

}  // namespace mirel::trainer
