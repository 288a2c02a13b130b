/*
 * Builds the text keys of edge and state features, fills a Feature from its labels and predicate,
 * and formats its line for the model. Edge keys read e_label_prevLabel and state keys
 * s_label_prevLabel_predicate, with -1 as the previous label of a unigram state feature. The
 * setters change kind, labels and key together, and predicate() cuts its text back out of the key,
 * so the key layout and that search must change together.
 */
#include "core/feature.h"

#include <charconv>
#include <cstdio>

namespace mirel {

void appendInt(std::string& out, std::int32_t number) {
    // A 32-bit number takes at most 11 characters, as -2147483648 does, so the conversion cannot
    // run out of room.
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

void writeEdgeKey(std::string& out, std::int32_t label, std::int32_t prevLabel) {
    out.assign("e_");
    appendInt(out, label);
    out.push_back('_');
    appendInt(out, prevLabel);
}

void writeStateKey(std::string& out, std::int32_t label, std::int32_t prevLabel,
                   std::string_view predicate) {
    // Replaces what `out` held, so one string can serve for many keys; `predicate` must therefore
    // not point into `out`.
    out.assign("s_");
    appendInt(out, label);
    out.push_back('_');
    appendInt(out, prevLabel);
    out.push_back('_');
    out.append(predicate);
}

std::string edgeKey(std::int32_t label, std::int32_t prevLabel) {
    std::string key;
    writeEdgeKey(key, label, prevLabel);
    return key;
}

std::string stateKey(std::int32_t label, std::int32_t prevLabel, std::string_view predicate) {
    std::string key;
    writeStateKey(key, label, prevLabel, predicate);
    return key;
}

std::string unigramKey(std::int32_t label, std::string_view predicate) {
    return stateKey(label, -1, predicate);
}

Feature::Feature(std::int32_t label, std::int32_t prevLabel) { setEdge(label, prevLabel); }

Feature::Feature(std::int32_t label, std::string_view predicate) {
    setUnigramState(label, predicate);
}

void Feature::setEdge(std::int32_t newLabel, std::int32_t newPrevLabel) {
    kind = kEdgeFeature;
    label = newLabel;
    prevLabel = newPrevLabel;
    key = edgeKey(newLabel, newPrevLabel);
}

void Feature::setState(std::int32_t newLabel, std::int32_t newPrevLabel,
                       std::string_view newPredicate) {
    kind = kStateFeature;
    label = newLabel;
    prevLabel = newPrevLabel;
    key = stateKey(newLabel, newPrevLabel, newPredicate);
}

void Feature::setUnigramState(std::int32_t newLabel, std::string_view newPredicate) {
    setState(newLabel, -1, newPredicate);
}

std::string_view Feature::predicate() const {
    if (kind != kStateFeature) return {};
    const std::string_view text = key.view();
    std::size_t underscore = 0;
    // Steps past three underscores and no more, so later ones stay in the predicate:
    // s_4_-1_new_york gives new_york. A key with fewer than three gives an empty view.
    for (int field = 0; field < 3; ++field) {
        underscore = text.find('_', underscore);
        if (underscore == std::string::npos) return {};
        ++underscore;
    }
    return text.substr(underscore);
}

std::string Feature::modelLine(std::string_view keyText, std::int32_t writtenId) const {
    // Fixed notation of a large weight has as many digits as its integer
    // part: a weight too long for the buffer is formatted again at full size.
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, " %d %f", writtenId, weight);
    std::string line(keyText);
    // snprintf returns the length needed without the terminator: 63 still fits the buffer, 64 was
    // cut short.
    if (length < static_cast<int>(sizeof buffer)) {
        line.append(buffer, static_cast<std::size_t>(length));
        return line;
    }
    std::size_t start = line.size();
    // One byte more than the text, for the terminator snprintf writes; the last resize takes it
    // off again.
    line.resize(start + static_cast<std::size_t>(length) + 1);
    std::snprintf(line.data() + start, static_cast<std::size_t>(length) + 1, " %d %f", writtenId, weight);
    line.resize(start + static_cast<std::size_t>(length));
    return line;
}

}  // namespace mirel
