#include "core/context_dictionary.h"

#include <stdexcept>

namespace mirel {

namespace {

// The first stat whose label is not below `label`. The lists are short
// (at most one stat per label), so a forward scan beats a binary search.
template <typename Labels>
auto lowerBound(Labels& labels, std::int32_t label) {
    auto at = labels.begin();
    while (at != labels.end() && at->first < label) ++at;
    return at;
}

}  // namespace

LabelStat* ContextEntry::findLabel(std::int32_t label) {
    auto at = lowerBound(labels, label);
    return at != labels.end() && at->first == label ? &at->second : nullptr;
}

const LabelStat* ContextEntry::findLabel(std::int32_t label) const {
    auto at = lowerBound(labels, label);
    return at != labels.end() && at->first == label ? &at->second : nullptr;
}

LabelStat& ContextEntry::labelStat(std::int32_t label) {
    auto at = lowerBound(labels, label);
    if (at == labels.end() || at->first != label) at = labels.insert(at, {label, LabelStat{}});
    return at->second;
}

void ContextDictionary::clear() {
    entries_.clear();
    present_.clear();
    size_ = 0;
}

ContextEntry& ContextDictionary::insert(std::int32_t predicate) {
    if (predicate < 0) throw std::out_of_range("negative predicate id");
    const std::size_t at = static_cast<std::size_t>(predicate);
    if (at >= entries_.size()) {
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
    entries_[at] = ContextEntry();  // releases its label list
    present_[at] = 0;
    --size_;
}

}  // namespace mirel
