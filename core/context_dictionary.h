// The trainer's dictionary of context predicates: for every predicate of the
// training data its id (order of insertion), its number of occurrences, and
// per label the occurrences and the feature registered.
//
// Entries are looked up by predicate id (PredicateDictionary) in a dense
// table; the texts and their byte order matter only for the dictionary
// file, whose writer sorts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mirel {

struct LabelStat {
    std::int32_t count = 0;
    std::int32_t featureId = -1;
};

struct ContextEntry {
    // The stat of `label`, or null when the entry has none.
    LabelStat* findLabel(std::int32_t label);
    const LabelStat* findLabel(std::int32_t label) const;
    // The stat of `label`, added (no occurrence, no feature) when missing.
    LabelStat& labelStat(std::int32_t label);

    std::int32_t id = 0;
    std::int32_t count = 0;
    std::int32_t hasFeature = 0;
    std::vector<std::pair<std::int32_t, LabelStat>> labels;  // ascending label id
};

class ContextDictionary {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

    // The entry of predicate id `predicate`, or null when it has none.
    ContextEntry* find(std::int32_t predicate) {
        return has(predicate) ? &entries_[static_cast<std::size_t>(predicate)] : nullptr;
    }
    const ContextEntry* find(std::int32_t predicate) const {
        return has(predicate) ? &entries_[static_cast<std::size_t>(predicate)] : nullptr;
    }
    // The entry of `predicate` (a predicate id >= 0); when it has none, a new
    // empty entry whose id is the number of entries held before.
    ContextEntry& insert(std::int32_t predicate);
    // Removes the entry of `predicate`, if any; the others keep their ids.
    void erase(std::int32_t predicate);

    // Calls visit(predicate id, entry) for every entry, predicate ids ascending.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (std::size_t p = 0; p < entries_.size(); ++p) {
            if (present_[p]) visit(static_cast<std::int32_t>(p), entries_[p]);
        }
    }

private:
    bool has(std::int32_t predicate) const {
        return predicate >= 0 && static_cast<std::size_t>(predicate) < present_.size() &&
               present_[static_cast<std::size_t>(predicate)];
    }

    std::vector<ContextEntry> entries_;  // indexed by predicate id
    std::vector<std::uint8_t> present_;  // 1 where entries_ holds an entry
    std::size_t size_ = 0;
};

}  // namespace mirel
