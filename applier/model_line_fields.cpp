#include "applier/model_line_fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace mirel::applier {

using std::string_view;

namespace {

string_view skipLeadingSpace(string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

// Number as atof reads it (0 when the text does not start with one); values
// beyond the double range come back infinite.
double leadingDouble(string_view text) {
    text = skipLeadingSpace(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: let strtod pick infinity or the tiny value.
        return std::strtod(std::string(text.substr(0, static_cast<std::size_t>(result.ptr - text.data()))).c_str(),
                           nullptr);
    }
    return result.ec == std::errc() ? value : 0.0;
}

// Whether all of `text` is one number, as a weight Mirel_fit writes is.
bool wholeNumber(string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ptr == text.data() + text.size() &&
           (result.ec == std::errc() || result.ec == std::errc::result_out_of_range);
}

}  // namespace

std::int64_t leadingInteger(string_view text) {
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (value > limit) {
            value = std::numeric_limits<std::int64_t>::max();
            break;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::int32_t leadingInt32(string_view text) {
    std::int64_t value = leadingInteger(text);
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value);
}

bool readWholeNumber(string_view text, double& value) {
    string_view digits = text;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (!digits.empty() && !std::isspace(static_cast<unsigned char>(digits[0]))) {
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) return true;
    }
    value = leadingDouble(text);
    return wholeNumber(text);
}

bool plainFiniteDecimal(string_view text) {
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

bool takePlainInt32(string_view text, std::size_t& at, char end, std::int32_t& value, bool& written) {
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

bool takePlainInt32(string_view text, std::size_t& at, char end, std::int32_t& value) {
    bool written = false;
    return takePlainInt32(text, at, end, value, written);
}

string_view statePredicate(string_view key) {
    if (!key.starts_with("s_")) return {};
    const std::size_t second = key.find('_', 2);
    const std::size_t third = second == string_view::npos ? second : key.find('_', second + 1);
    return third == string_view::npos ? string_view() : key.substr(third + 1);
}

bool takeStateKey(string_view text, std::size_t& at, StateKey& key) {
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
