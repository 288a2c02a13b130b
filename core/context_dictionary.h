// The trainer's dictionary of context predicates: for every predicate of the
// training data its id (order of first appearance), its number of
// occurrences, and per label the occurrences and the feature registered.
//
// Lookups go through a hash map; the byte order of the predicates matters
// only for the dictionary file, whose writer sorts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "core/string_hash.h"

namespace mirel {

struct LabelStat {
    std::int32_t count = 0;
    std::int32_t featureId = -1;
};

struct ContextEntry {
    std::int32_t id = 0;
    std::int32_t count = 0;
    std::int32_t hasFeature = 0;
    std::map<std::int32_t, LabelStat> labels;  // ascending label id
};

using ContextDictionary = std::unordered_map<std::string, ContextEntry, StringHash, std::equal_to<>>;

}  // namespace mirel
