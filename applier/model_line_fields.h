// How the fields of a model file's lines are read: numbers as the C
// library's atoi and atof read them, and the plain forms Mirel_fit writes
// (a state key "s_" label "_" previous label "_" predicate, plain integers
// and decimals), which the tagger's reader takes without conversions. The
// plain forms are read for every line of a model: they are inline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirel::applier {

// Splits `text` at `delimiter` into maximal non-empty runs; stores the first
// out.size() of them and returns how many there are in all.
template <std::size_t N>
int splitTokens(std::string_view text, char delimiter, std::array<std::string_view, N>& out) {
    int count = 0;
    std::size_t position = 0;
    while (true) {
        position = text.find_first_not_of(delimiter, position);
        if (position == std::string_view::npos) break;
        std::size_t end = text.find(delimiter, position);
        if (end == std::string_view::npos) end = text.size();
        if (static_cast<std::size_t>(count) < N) out[static_cast<std::size_t>(count)] = text.substr(position, end - position);
        ++count;
        position = end;
    }
    return count;
}

// Integer as atoi reads it (white space, sign, digits up to the first other
// character; 0 without digits), saturated to 64 bits.
std::int64_t leadingInteger(std::string_view text);

// leadingInteger clamped to 32 bits.
std::int32_t leadingInt32(std::string_view text);

// Whether all of `text` is one number, as a weight Mirel_fit writes is, with
// its value as atof reads it in `value` (0 when the text does not start with
// a number; infinite beyond the double range).
bool readWholeNumber(std::string_view text, double& value);

// Whether `text` is a plain decimal ("-" perhaps, digits, then perhaps "."
// and digits) short enough to be a finite double: then it is wholly a
// number and finite, as readWholeNumber and isfinite would find, without
// converting it. The weights Mirel_fit writes are of this form.
inline bool plainFiniteDecimal(std::string_view text) {
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t integerStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::size_t integerDigits = at - integerStart;
    if (integerDigits == 0 || integerDigits > 300) return false;
    if (at == text.size()) return true;
    if (text[at] != '.' || ++at == text.size()) return false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at == text.size();
}

// The value of a plain finite decimal (plainFiniteDecimal) as from_chars
// reads it.
double plainDecimalValue(std::string_view text);

// Reads "-" perhaps and one to nine digits at `at` of `text`, followed by
// `end`, into `value` as leadingInt32 would read them; moves `at` past `end`.
// `written` tells whether the number is written as appendInt writes it: no
// leading zero, no "-0".
inline bool takePlainInt32(std::string_view text, std::size_t& at, char end, std::int32_t& value, bool& written) {
    std::size_t i = at;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t first = i;
    std::int32_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 9) number = number * 10 + (text[i++] - '0');
    if (i == first || i == text.size() || text[i] != end) return false;
    value = negative ? -number : number;
    written = text[first] != '0' || (i - first == 1 && !negative);
    at = i + 1;
    return true;
}

// The same, without telling how the number is written.
inline bool takePlainInt32(std::string_view text, std::size_t& at, char end, std::int32_t& value) {
    bool written = false;
    return takePlainInt32(text, at, end, value, written);
}

// A feature key, with its parts when it is a plain state key: "s_" label
// "_" previous label "_" predicate, both labels plain numbers.
struct StateKey {
    std::string_view text;
    std::string_view predicate;
    std::int32_t label = -1;
    std::int32_t prevLabel = -1;
    bool plain = true;
    // Both labels written as writeStateKey writes them, so that the key is
    // told by its labels and predicate alone.
    bool written = false;
};

// The predicate of a state key as the state feature table reads it: after
// the third "_" of a key starting with "s_"; empty for any other key.
std::string_view statePredicate(std::string_view key);

// Reads a plain state key at `at` of `text` up to the first space or the
// end, moving `at` there; false when no plain state key starts there.
inline bool takeStateKey(std::string_view text, std::size_t& at, StateKey& key) {
    const std::size_t start = at;
    if (text.substr(start, 2) != "s_") return false;
    std::size_t i = start + 2;
    bool labelWritten = false;
    bool prevLabelWritten = false;
    if (!takePlainInt32(text, i, '_', key.label, labelWritten) ||
        !takePlainInt32(text, i, '_', key.prevLabel, prevLabelWritten)) {
        return false;
    }
    key.written = labelWritten && prevLabelWritten;
    const void* space = std::memchr(text.data() + i, ' ', text.size() - i);
    const std::size_t end = space ? static_cast<std::size_t>(static_cast<const char*>(space) - text.data()) : text.size();
    key.text = text.substr(start, end - start);
    key.predicate = text.substr(i, end - i);
    key.plain = true;
    at = end;
    return true;
}

}  // namespace mirel::applier
