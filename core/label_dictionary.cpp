/*
 * Keeps a map from label to id and a vector from id to label in step.
 */
#include "core/label_dictionary.h"

namespace mirel {

std::int32_t LabelDictionary::lookup(const std::string& label) const {
    auto found = labelIds.find(label);
    return found == labelIds.end() ? -1 : found->second;
}

std::int32_t LabelDictionary::add(const std::string& label) {
    // Taken before the push, so the first label gets 0. Callers check lookup first, as adding a
    // known label would give it a second id.
    std::int32_t id = count();
    labelNames.push_back(label);
    labelIds[label] = id;
    return id;
}

std::string LabelDictionary::labelOf(std::int32_t id) const {
    if (id < 0 || id >= count()) return std::string();
    return labelNames[static_cast<std::size_t>(id)];
}

void LabelDictionary::setLabel(std::int32_t id, const std::string& label) {
    // Setting id 5 in a table of 3 leaves ids 3 and 4 empty.
    if (id >= count()) labelNames.resize(static_cast<std::size_t>(id) + 1);
    labelNames[static_cast<std::size_t>(id)] = label;
    labelIds[label] = id;
}

}  // namespace mirel
