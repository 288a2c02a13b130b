// A feature of the model: an edge feature (label, previous label) or a state
// feature (label, previous label or -1, context predicate), identified by
// its text key and numbered by its index in the feature list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/feature_key.h"

namespace mirel {

enum FeatureKind : std::int32_t { kUnsetFeature = 0, kEdgeFeature = 1, kStateFeature = 2 };

// The hot loops read kind, id, label, prevLabel and value; they come first.
struct Feature {
    Feature() = default;
    Feature(std::int32_t label, std::int32_t prevLabel);          // edge feature
    Feature(std::int32_t label, std::string_view predicate);      // unigram state feature

    void setEdge(std::int32_t label, std::int32_t prevLabel);
    void setState(std::int32_t label, std::int32_t prevLabel, std::string_view predicate);
    void setUnigramState(std::int32_t label, std::string_view predicate);

    // The context predicate of a state feature: the key after its third "_"
    // (empty for an edge feature or a key with fewer than three "_"). Taken
    // from the key rather than stored, as nothing hot reads it.
    std::string_view predicate() const;

    // The feature's model file line without its line end: key, id, weight ("%f").
    std::string modelLine() const { return modelLine(key.view(), id); }
    // The same line with `keyText` for the key (the record's own may be set
    // aside) and `writtenId` for the id.
    std::string modelLine(std::string_view keyText, std::int32_t writtenId) const;

    std::int32_t kind = kUnsetFeature;
    std::int32_t id = -1;
    std::int32_t label = -1;
    std::int32_t prevLabel = -1;
    float value = 1.0f;
    // While the generator has set the keys aside, or when the model reader
    // kept no key: the id of a state feature's predicate, from which its key
    // is written again (-1 otherwise).
    std::int32_t predicateId = -1;
    double weight = 0.0;
    FeatureKey key;
};

// "e_<label>_<prevLabel>"
std::string edgeKey(std::int32_t label, std::int32_t prevLabel);
// "s_<label>_<prevLabel>_<predicate>"
std::string stateKey(std::int32_t label, std::int32_t prevLabel, std::string_view predicate);
// "s_<label>_-1_<predicate>"
std::string unigramKey(std::int32_t label, std::string_view predicate);

// Appends a label id or count in decimal (the form of keys and file lines).
void appendInt(std::string& out, std::int32_t number);

// Same keys written into a reused buffer, for lookups in loops.
void writeEdgeKey(std::string& out, std::int32_t label, std::int32_t prevLabel);
void writeStateKey(std::string& out, std::int32_t label, std::int32_t prevLabel,
                   std::string_view predicate);

}  // namespace mirel
