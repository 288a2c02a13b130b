// Writers of the trainer's two output files: the model file (labels and
// features with their weights, read back by Mirel_tag) and the dictionary
// file (the context predicates after pruning, in byte order, for people).
#pragma once

#include <string>

#include "core/context_dictionary.h"
#include "core/crf_model.h"
#include "core/feature_generator.h"
#include "core/predicate_dictionary.h"

namespace mirel::trainer {

// "#num_of_label:<L>", one "**<label> <id>" line per label id, then one
// feature line per feature in id order. False when the file could not be
// written completely; an existing file is then left as it was.
bool writeModel(const FeatureGenerator& generator, const std::string& path);

// One line per entry in unsigned byte order of the predicate texts (taken
// from `predicates`): "<predicate> <id>" and, per label,
// " <label>:<count>:<featureId>". False when the file could not be written
// completely.
bool writeDictionary(const ContextDictionary& dictionary, const PredicateDictionary& predicates,
                     const std::string& path);

// Writes the model file, then the dictionary file (attempted even when the
// model file failed), naming each file that could not be written; ends the
// run with status 1 when either failed.
void saveModel(CrfModel& model);

}  // namespace mirel::trainer
