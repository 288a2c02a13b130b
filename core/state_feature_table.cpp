#include "core/state_feature_table.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <system_error>

#include "core/feature_generator.h"

namespace mirel {

namespace {

// Reads a label id written as writeStateKey writes it (no leading zeros, no
// plus sign) from the front of `text` up to the next "_", which is consumed.
bool takeLabelField(std::string_view& text, std::int32_t& value) {
    std::size_t end = text.find('_');
    if (end == std::string_view::npos) return false;
    std::string_view field = text.substr(0, end);
    auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != field.data() + field.size()) return false;
    char canonical[16];
    auto written = std::to_chars(canonical, canonical + sizeof canonical, value);
    if (std::string_view(canonical, static_cast<std::size_t>(written.ptr - canonical)) != field) {
        return false;
    }
    text.remove_prefix(end + 1);
    return true;
}

std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

struct KeyedFeature {
    std::uint64_t hash;
    std::string_view predicate;
    std::int32_t label;
    std::int32_t prevLabel;
    const Feature* feature;
};

}  // namespace

StateFeatureTable::StateFeatureTable(const FeatureGenerator& generator, std::int32_t labelCount,
                                     bool bigramState) {
    // A key is split into (y, z, x) only the way stateKey builds it, and
    // that split is unique (y and z hold no "_"), so each group ends up with
    // exactly the features that looking up its keys one by one would find.
    std::vector<KeyedFeature> keyed;
    for (const auto& [key, id] : generator.featureIndex) {
        std::string_view rest = key;
        if (!rest.starts_with("s_")) continue;
        rest.remove_prefix(2);
        std::int32_t label = 0;
        std::int32_t prevLabel = 0;
        if (!takeLabelField(rest, label) || !takeLabelField(rest, prevLabel)) continue;
        if (label < 0 || label >= labelCount) continue;
        const bool bigram = bigramState && !rest.empty() && rest[0] == 'B';
        if (bigram ? (prevLabel < 0 || prevLabel >= labelCount) : prevLabel != -1) continue;
        keyed.push_back({hashOf(rest), rest, label, prevLabel,
                         &generator.features[static_cast<std::size_t>(id)]});
    }
    std::sort(keyed.begin(), keyed.end(), [](const KeyedFeature& a, const KeyedFeature& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        if (a.predicate != b.predicate) return a.predicate < b.predicate;
        if (a.label != b.label) return a.label < b.label;
        return a.prevLabel < b.prevLabel;
    });

    features_.reserve(keyed.size());
    std::vector<std::uint64_t> groupHashes;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].predicate != keyed[i - 1].predicate) {
            groups_.push_back({static_cast<std::uint32_t>(text_.size()),
                               static_cast<std::uint32_t>(keyed[i].predicate.size()),
                               static_cast<std::uint32_t>(features_.size()), 0});
            groupHashes.push_back(keyed[i].hash);
            text_.append(keyed[i].predicate);
        }
        features_.push_back(keyed[i].feature);
        groups_.back().featuresEnd = static_cast<std::uint32_t>(features_.size());
    }

    std::size_t slotCount = 2;
    while (slotCount < 2 * groups_.size()) slotCount *= 2;
    slots_.assign(slotCount, Slot{});
    const std::size_t mask = slotCount - 1;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        std::size_t at = static_cast<std::size_t>(groupHashes[g]) & mask;
        while (slots_[at].group != 0) at = (at + 1) & mask;
        slots_[at] = {static_cast<std::uint32_t>(groupHashes[g] >> 32), static_cast<std::uint32_t>(g + 1)};
    }
}

std::span<const Feature* const> StateFeatureTable::featuresOf(std::string_view predicate) const {
    const std::uint64_t hash = hashOf(predicate);
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask; slots_[at].group != 0; at = (at + 1) & mask) {
        if (slots_[at].hashTag != tag) continue;
        const Group& group = groups_[slots_[at].group - 1];
        if (std::string_view(text_.data() + group.textBegin, group.textLength) != predicate) continue;
        return {features_.data() + group.featuresBegin, features_.data() + group.featuresEnd};
    }
    return {};
}

}  // namespace mirel
