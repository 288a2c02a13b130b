/*
 * Keeps one entry per predicate id in a dense table and threads the label stats of all entries
 * through one shared vector as linked lists, joined by index rather than by pointer. Lookups go
 * through findNode, which also tells labelStat where a missing label belongs, so that lists stay
 * in ascending label order. Nodes are only ever appended until clear drops them all, and an append
 * may move the whole pool, which ends references to stats handed out earlier.
 */
#include "core/context_dictionary.h"

#include <limits>
#include <stdexcept>

#include "core/program_exit.h"

namespace mirel {

std::int32_t ContextDictionary::findNode(const ContextEntry& entry, std::int32_t label,
                                         std::int32_t& before) const {
    // The lists are short (at most one stat per label): a walk is enough.
    before = -1;
    for (std::int32_t at = entry.firstLabel; at != -1; at = labels_[static_cast<std::size_t>(at)].next) {
        const std::int32_t nodeLabel = labels_[static_cast<std::size_t>(at)].label;
        if (nodeLabel == label) return at;
        // Labels ascend, so a higher one proves the label absent: with labels 1, 4 and 7, a search
        // for 5 stops at 7 and leaves `before` on the node of 4.
        if (nodeLabel > label) break;
        before = at;
    }
    return -1;
}

LabelStat* ContextDictionary::findLabel(const ContextEntry& entry, std::int32_t label) {
    std::int32_t before;
    const std::int32_t at = findNode(entry, label, before);
    return at == -1 ? nullptr : &labels_[static_cast<std::size_t>(at)].stat;
}

const LabelStat* ContextDictionary::findLabel(const ContextEntry& entry, std::int32_t label) const {
    std::int32_t before;
    const std::int32_t at = findNode(entry, label, before);
    return at == -1 ? nullptr : &labels_[static_cast<std::size_t>(at)].stat;
}

namespace {

void checkPairLimit(std::size_t pairs) {
    // Checked before each push: with at most 2147483647 nodes the highest index is 2147483646, so
    // the casts of pool indexes to 32 bits cannot overflow.
    if (pairs == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw ProgramExit(1, "\nMore than 2147483647 (context predicate, label) pairs, the most a model can hold.\n");
    }
}

}  // namespace

LabelStat& ContextDictionary::lowestLabelStat(ContextEntry& entry, std::int32_t label) {
    if (entry.firstLabel != -1) {
        LabelNode& head = labels_[static_cast<std::size_t>(entry.firstLabel)];
        // Only the head is compared, so a label above the head's would be put in front of it and
        // break the order findNode stops by. Labels given as 7, 4, 4, 1 make the list 1, 4, 7.
        if (head.label == label) return head.stat;
    }
    checkPairLimit(labels_.size());
    labels_.push_back({label, LabelStat{}, entry.firstLabel});
    entry.firstLabel = static_cast<std::int32_t>(labels_.size() - 1);
    return labels_.back().stat;
}

LabelStat& ContextDictionary::labelStat(ContextEntry& entry, std::int32_t label) {
    std::int32_t before;
    const std::int32_t found = findNode(entry, label, before);
    if (found != -1) return labels_[static_cast<std::size_t>(found)].stat;
    checkPairLimit(labels_.size());
    const auto added = static_cast<std::int32_t>(labels_.size());
    // The link to the new node: the entry's head or the next of `before`,
    // looked up afresh after the push, which may move the pool.
    auto link = [&]() -> std::int32_t& {
        return before == -1 ? entry.firstLabel : labels_[static_cast<std::size_t>(before)].next;
    };
    // The new node takes over the old successor before the link is turned to it; the other way
    // round the rest of the list would be lost.
    labels_.push_back({label, LabelStat{}, link()});
    link() = added;
    return labels_.back().stat;
}

void ContextDictionary::clear() {
    entries_.clear();
    present_.clear();
    labels_.clear();
    size_ = 0;
}

void ContextDictionary::shrinkToFit() {
    entries_.shrink_to_fit();
    present_.shrink_to_fit();
    labels_.shrink_to_fit();
}

void ContextDictionary::reserve(std::size_t predicateIds) {
    entries_.reserve(predicateIds);
    present_.reserve(predicateIds);
}

ContextEntry& ContextDictionary::insert(std::int32_t predicate) {
    if (predicate < 0) throw std::out_of_range("negative predicate id");
    const std::size_t at = static_cast<std::size_t>(predicate);
    if (at >= entries_.size()) {
        // Growing fills the gap with entries marked absent: a first insert of id 5 makes six
        // slots, and only the last is then marked present. It may also move the table, ending
        // references from earlier inserts.
        entries_.resize(at + 1);
        present_.resize(at + 1, 0);
    }
    ContextEntry& entry = entries_[at];
    if (present_[at]) return entry;
    entry = ContextEntry();
    entry.id = static_cast<std::int32_t>(size_++);
    present_[at] = 1;
    return entry;
}

void ContextDictionary::erase(std::int32_t predicate) {
    if (!has(predicate)) return;
    const std::size_t at = static_cast<std::size_t>(predicate);
    entries_[at] = ContextEntry();
    present_[at] = 0;
    --size_;
}

}  // namespace mirel
