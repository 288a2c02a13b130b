// Tests write predicates as texts; observations and dictionaries hold ids.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/predicate_dictionary.h"

namespace mirel::testing {

// The ids of `texts`, interning the ones new to `dictionary`.
inline std::vector<std::int32_t> internTexts(PredicateDictionary& dictionary,
                                             const std::vector<std::string>& texts) {
    std::vector<std::int32_t> ids;
    for (const std::string& text : texts) ids.push_back(dictionary.intern(text));
    return ids;
}

// The texts of `ids`.
inline std::vector<std::string> textsOf(const PredicateDictionary& dictionary, std::span<const std::int32_t> ids) {
    std::vector<std::string> texts;
    for (std::int32_t id : ids) texts.emplace_back(dictionary.text(id));
    return texts;
}

}  // namespace mirel::testing
