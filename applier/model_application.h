// Labelling a test set with a loaded model.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "applier/probability_lines.h"
#include "applier/tagging_constraints.h"
#include "core/crf_model.h"
#include "core/evaluation.h"
#include "core/output_file.h"
#include "core/options.h"
#include "core/sequence.h"

namespace mirel::applier {

// Builds the edge cache and the test set's state caches (unigram keys only) from the loaded
// features, makes the weight vector from their weights and sets the
// predicted label of every test observation: the best path, or under
// `constraints` the best path they allow. With `lines`, also writes each
// sequence's probability lines as it goes. Throws ProgramExit when the
// constraints allow no path for a sequence. With `lastUse` (the model is
// applied this once), the features' keys and the predicate dictionary's
// lookup table are freed once the caches are built from them; the model can
// then be applied no more.
void apply(CrfModel& model, Options& options, DataSet& testData, const TaggingConstraints& constraints = {},
           ProbabilityLines* lines = nullptr, bool lastUse = false);

// Labels the data file `testFile` a sequence at a time, none of it held
// beyond its sequence: as apply labels it under `constraints` (which hold
// no allowed labels) and with `lines`, each sequence is cached (its "."
// printed), labelled and handed to `labelled`. The file was read before, so
// that its labels and predicates have their ids, and it holds `sequences`:
// a refusal prints the "." of those after it first, as apply does. With
// `fileLines`, the file's lines are kept in it as readDataSequences keeps
// them, for `labelled` to take away. The features' keys are freed as with
// apply's `lastUse`.
void applyBySequence(CrfModel& model, Options& options, const std::string& testFile, std::size_t sequences,
                     const TaggingConstraints& constraints, ProbabilityLines* lines,
                     const std::function<void(const Sequence&)>& labelled, std::string* fileLines = nullptr);

}  // namespace mirel::applier
