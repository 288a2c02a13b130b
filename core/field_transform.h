// The transforms a template macro may apply to a field (%x[row,col:name]):
// lower case, word shape, prefixes and suffixes of n characters, and tests
// that give "1" or "0". Characters are UTF-8; only ASCII letters have a case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

struct FieldTransform {
    enum class Kind : std::uint8_t {
        kNone,       // the field as it is
        kLower,      // ASCII letters to lower case
        kShape,      // upper -> X, lower -> x, digit -> d, runs of one class kept once
        kPrefix,     // the first `length` characters (the whole field when shorter)
        kSuffix,     // the last `length` characters (the whole field when shorter)
        kAllDigits,  // "1" when every character is a digit
        kHasDigit,   // "1" when some character is a digit
        kHasUpper,   // "1" when some character is an upper-case letter
        kHasHyphen,  // "1" when some character is "-"
    };
    Kind kind = Kind::kNone;
    std::int32_t length = 0;  // for kPrefix and kSuffix

    bool operator==(const FieldTransform&) const = default;
};

// Longest prefix or suffix a template may ask for.
inline constexpr std::int32_t kMaxAffixLength = 64;

// The transform named `name` ("lower", "shape", "prefix3", "suffix2",
// "alldigits", "hasdigit", "hasupper", "hashyphen"); empty when unknown.
std::optional<FieldTransform> parseFieldTransform(std::string_view name);

// Appends the transform of `field` to `out`.
void appendTransformed(const FieldTransform& transform, std::string_view field, std::string& out);

}  // namespace mirel
