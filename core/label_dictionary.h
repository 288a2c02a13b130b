// Label strings of data and model files mapped to dense ids in order of
// first appearance, and back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirel {

class LabelDictionary {
public:
    // Id of `label`, or -1 when it has none.
    std::int32_t lookup(const std::string& label) const;
    // Gives a label that has no id yet the next id and returns it.
    std::int32_t add(const std::string& label);
    std::int32_t count() const { return static_cast<std::int32_t>(labelNames.size()); }
    // The label of `id`; the empty string for an id outside [0, count).
    std::string labelOf(std::int32_t id) const;
    // Puts `label` at `id` (id >= 0), growing the table with empty labels as
    // needed. A label whose slot is overwritten keeps its old id entry.
    void setLabel(std::int32_t id, const std::string& label);

    std::map<std::string, std::int32_t> labelIds;
    std::vector<std::string> labelNames;
};

}  // namespace mirel
