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

double plainDecimalValue(string_view text) {
    // With at most 15 digits, 22 of them at most after the point, the digits
    // as an integer and the power of ten are exact doubles, and their
    // quotient is the correctly rounded value, as from_chars gives it.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = text[0] == '-';
    std::uint64_t digits = 0;
    int count = 0;
    int afterPoint = -1;
    for (std::size_t at = negative ? 1 : 0; at < text.size(); ++at) {
        if (text[at] == '.') {
            afterPoint = 0;
            continue;
        }
        if (++count > 15) {
            double value = 0.0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            return value;
        }
        digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (afterPoint >= 0) ++afterPoint;
    }
    const double value = static_cast<double>(digits) / kPowersOfTen[afterPoint < 0 ? 0 : afterPoint];
    return negative ? -value : value;
}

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

string_view statePredicate(string_view key) {
    if (!key.starts_with("s_")) return {};
    const std::size_t second = key.find('_', 2);
    const std::size_t third = second == string_view::npos ? second : key.find('_', second + 1);
    return third == string_view::npos ? string_view() : key.substr(third + 1);
}

}  // namespace mirel::applier
