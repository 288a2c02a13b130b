// The trainer's dictionary of context predicates: for every predicate of the
// training data its id (order of insertion), its number of occurrences, and
// per label the occurrences and the feature registered.
//
// Entries are looked up by predicate id (PredicateDictionary) in a dense
// table; the texts and their byte order matter only for the dictionary
// file, whose writer sorts. The label stats of all entries share one pool,
// each entry's as a list in ascending label order: one heap block per entry
// would cost more in allocator overhead than the stats themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirel {

struct LabelStat {
    std::int32_t count = 0;
    std::int32_t featureId = -1;
};

struct ContextEntry {
    std::int32_t id = 0;
    std::int32_t count = 0;
    std::int32_t hasFeature = 0;
    // The entry's first label stat in its dictionary's pool, -1 when it has
    // none; kept by the dictionary.
    std::int32_t firstLabel = -1;
};

class ContextDictionary {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    // Room for the entries of predicate ids [0, predicateIds).
    void reserve(std::size_t predicateIds);
    // Gives back the room reserved or grown beyond the entries and stats held.
    void shrinkToFit();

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

    // The label stats of `entry`, an entry of this dictionary. A stat keeps
    // its address until a stat is added to any entry.
    //
    // The stat of `label`, or null when the entry has none.
    LabelStat* findLabel(const ContextEntry& entry, std::int32_t label);
    const LabelStat* findLabel(const ContextEntry& entry, std::int32_t label) const;
    // The stat of `label`, added (no occurrence, no feature) when missing.
    LabelStat& labelStat(ContextEntry& entry, std::int32_t label);
    // The same in constant time for a caller that gives each entry its labels
    // in descending order: the stat of `label` when it is the entry's lowest
    // label, otherwise a new one at the head of the list. A list built so is
    // in ascending order like any other.
    LabelStat& lowestLabelStat(ContextEntry& entry, std::int32_t label);
    // Calls visit(label, stat) for every stat of the entry, labels ascending.
    template <typename Visit>
    void forEachLabel(const ContextEntry& entry, Visit&& visit) const {
        for (std::int32_t at = entry.firstLabel; at != -1; at = labels_[static_cast<std::size_t>(at)].next) {
            const LabelNode& node = labels_[static_cast<std::size_t>(at)];
            visit(node.label, node.stat);
        }
    }

private:
    struct LabelNode {
        std::int32_t label;
        LabelStat stat;
        std::int32_t next;  // the entry's next stat, -1 after its last
    };

    bool has(std::int32_t predicate) const {
        return predicate >= 0 && static_cast<std::size_t>(predicate) < present_.size() &&
               present_[static_cast<std::size_t>(predicate)];
    }
    // The node of `label` in the entry's list, or -1; `before` receives the
    // last node with a lower label (-1 when there is none).
    std::int32_t findNode(const ContextEntry& entry, std::int32_t label, std::int32_t& before) const;

    std::vector<ContextEntry> entries_;  // indexed by predicate id
    std::vector<std::uint8_t> present_;  // 1 where entries_ holds an entry
    std::vector<LabelNode> labels_;      // the label stats of every entry; erased entries leave theirs
    std::size_t size_ = 0;
};

}  // namespace mirel
