// Counting the context predicates of the training data into the
// ContextDictionary: occurrences in total and per gold label.
#pragma once

#include <cstdint>

#include "core/context_dictionary.h"
#include "core/sequence.h"

namespace mirel::trainer {

// Adds every predicate occurrence of `data` (sequences, observations and
// predicates in storage order) with the observation's gold label to the
// empty `dictionary`, in time linear in the occurrences whatever the
// number of labels.
void buildDictionary(const DataSet& data, ContextDictionary& dictionary);

// Adds `occurrences` occurrences of predicate id `predicate` with `label`. A
// predicate new to the dictionary gets as id the number of entries it held
// before.
void addPredicate(ContextDictionary& dictionary, std::int32_t predicate, std::int32_t label,
                  std::int32_t occurrences);

}  // namespace mirel::trainer
