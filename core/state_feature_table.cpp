#include "core/state_feature_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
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
    // Digits with an optional minus, as from_chars takes them: written so
    // unless a leading zero precedes a digit or follows the minus.
    const bool negative = field[0] == '-';
    if (field[negative ? 1 : 0] == '0' && (negative || field.size() > 1)) return false;
    text.remove_prefix(end + 1);
    return true;
}

// 16 bytes: the record's position rather than its address.
struct KeyedFeature {
    std::int32_t predicate;
    std::int32_t label;
    std::int32_t prevLabel;
    std::uint32_t record;
};

}  // namespace

void StateFeatureTable::addPredicateGroups(const FeatureGenerator& generator,
                                           const PredicateDictionary& predicates, std::int32_t labelCount,
                                           bool bigramState) {
    // A key is split into (y, z, x) only the way stateKey builds it, and
    // that split is unique (y and z hold no "_"), so each group ends up with
    // exactly the features that looking up its keys one by one would find.
    // The records are walked in id order rather than through the key index:
    // the index maps each record's key to the record's position.
    // Predicates are looked up a batch at a time, so that only the features
    // whose predicate the data hold are kept, and the lookups overlap.
    constexpr std::size_t kBatch = 64;
    std::vector<KeyedFeature> keyed;
    std::array<KeyedFeature, kBatch> batch;
    std::array<std::string_view, kBatch> texts;
    std::array<std::int32_t, kBatch> ids;
    std::size_t waiting = 0;
    const auto flush = [&] {
        predicates.findAll(std::span(texts.data(), waiting), std::span(ids.data(), waiting));
        for (std::size_t i = 0; i < waiting; ++i) {
            if (ids[i] == -1) continue;  // no data holds the predicate
            keyed.push_back(batch[i]);
            keyed.back().predicate = ids[i];
        }
        waiting = 0;
    };
    const auto keepIfLabelsFit = [&](std::int32_t label, std::int32_t prevLabel, bool bigram) {
        if (label < 0 || label >= labelCount) return false;
        return bigram ? prevLabel >= 0 && prevLabel < labelCount : prevLabel == -1;
    };
    for (std::uint32_t record = 0; record < generator.features.size(); ++record) {
        const Feature& feature = generator.features[record];
        // A record of a reader that kept no key holds its predicate's id
        // instead (a key it would hold is written as stateKey writes it).
        if (feature.predicateId >= 0 && feature.kind == kStateFeature && feature.key.empty()) {
            const bool bigram = bigramState && predicates.text(feature.predicateId).starts_with('B');
            if (keepIfLabelsFit(feature.label, feature.prevLabel, bigram)) {
                keyed.push_back({feature.predicateId, feature.label, feature.prevLabel, record});
            }
            continue;
        }
        std::string_view rest = feature.key;
        if (!rest.starts_with("s_")) continue;
        rest.remove_prefix(2);
        std::int32_t label = 0;
        std::int32_t prevLabel = 0;
        if (!takeLabelField(rest, label) || !takeLabelField(rest, prevLabel)) continue;
        if (!keepIfLabelsFit(label, prevLabel, bigramState && rest.starts_with('B'))) continue;
        batch[waiting] = {-1, label, prevLabel, record};
        texts[waiting++] = rest;
        if (waiting == kBatch) flush();
    }
    flush();

    // Counting sort by predicate id, then each group by (label, previous label).
    const std::size_t predicateTotal = static_cast<std::size_t>(predicates.count());
    std::vector<std::uint32_t> groupBegin(predicateTotal + 1, 0);
    for (const KeyedFeature& entry : keyed) ++groupBegin[static_cast<std::size_t>(entry.predicate) + 1];
    for (std::size_t p = 0; p < predicateTotal; ++p) groupBegin[p + 1] += groupBegin[p];
    std::vector<KeyedFeature> grouped(keyed.size());
    {
        std::vector<std::uint32_t> next(groupBegin.begin(), groupBegin.end() - 1);
        for (const KeyedFeature& entry : keyed) grouped[next[static_cast<std::size_t>(entry.predicate)]++] = entry;
    }
    keyed = std::vector<KeyedFeature>();
    const std::uint32_t base = static_cast<std::uint32_t>(slots_.size());
    predicateBase_ = groupCount();
    predicateCount_ = static_cast<std::int32_t>(predicateTotal);
    groups_.reserve(groups_.size() + predicateTotal);
    slots_.reserve(slots_.size() + grouped.size());
    for (std::size_t p = 0; p < predicateTotal; ++p) {
        auto first = grouped.begin() + groupBegin[p];
        auto last = grouped.begin() + groupBegin[p + 1];
        std::sort(first, last, [](const KeyedFeature& a, const KeyedFeature& b) {
            return a.label != b.label ? a.label < b.label : a.prevLabel < b.prevLabel;
        });
        for (auto at = first; at != last; ++at) slots_.push_back(&generator.features[at->record]);
        groups_.push_back({base + groupBegin[p], base + groupBegin[p + 1]});
    }
}

void StateFeatureTable::clear() {
    groups_ = std::vector<Group>();
    slots_ = std::vector<const Feature*>();
    predicateBase_ = -1;
    predicateCount_ = 0;
}

}  // namespace mirel
