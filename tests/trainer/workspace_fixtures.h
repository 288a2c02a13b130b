// Workspaces for the tests that split a sequence's passes from its terms.
#pragma once

#include <cstdint>

#include "tests/trainer/engine_fixtures.h"
#include "trainer/sequence_logli.h"
#include "trainer/slot_table.h"

namespace mirel::testing {

// The slot table of a model at its weights and three workspaces begun on
// it: one that adds sequences alone, one that runs passes for another, and
// that other, which adds the terms.
struct SplitWorkspaces {
    explicit SplitWorkspaces(EngineModel& model)
        : alone(model.options.labelCount, model.generator.featureCount()),
          helper(model.options.labelCount, model.generator.featureCount()),
          owner(model.options.labelCount, model.generator.featureCount()) {
        const double* weights = model.generator.weights.data();
        table.build(model.generator, weights);
        for (trainer::SequenceWorkspace* workspace : {&alone, &helper, &owner}) {
            workspace->beginEvaluation(model.generator, weights, &table);
        }
    }

    trainer::SlotTable table;
    trainer::SequenceWorkspace alone;
    trainer::SequenceWorkspace helper;
    trainer::SequenceWorkspace owner;
};

}  // namespace mirel::testing
