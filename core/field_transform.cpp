/*
 * Turns the transform name of a template macro into a FieldTransform, then applies that value to
 * one field at a time. Parsing refuses unknown names and affix lengths outside 1 to
 * kMaxAffixLength, so applying has no failure to report. Results are appended to the caller's
 * string, after whatever it already holds. Characters are told apart by their UTF-8 lead bytes
 * alone; the text is not validated.
 */
#include "core/field_transform.h"

#include <algorithm>
#include <charconv>

namespace mirel {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A byte that starts a UTF-8 character (not a continuation byte 10xxxxxx).
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte length of the first `count` characters of `text` (all of it when shorter).
std::size_t bytesOfFirst(std::string_view text, std::int32_t count) {
    std::size_t at = 0;
    for (std::int32_t seen = 0; at < text.size(); ++at) {
        // The break comes at the lead byte of character count + 1, so the continuation bytes of
        // the last kept character are included: "né!" with count 2 stops at byte 3, not 2.
        if (startsCharacter(text[at]) && seen++ == count) break;
    }
    return at;
}

// The byte offset where the last `count` characters of `text` start (0 when shorter).
std::size_t startOfLast(std::string_view text, std::int32_t count) {
    std::size_t at = text.size();
    for (std::int32_t seen = 0; at > 0 && seen < count;) {
        --at;
        // Continuation bytes are stepped over without counting, so the cut falls on a lead byte:
        // "né" with count 1 goes from 3 past 2 and stops at 1.
        if (startsCharacter(text[at])) ++seen;
    }
    return at;
}

// Shape: letters and digits become their class; any other character (a
// multi-byte one whole) stays itself; a character equal to the one before
// it in the shape is dropped.
void appendShape(std::string_view field, std::string& out) {
    std::string_view last;
    for (std::size_t at = 0; at < field.size();) {
        std::size_t end = at + 1;
        while (end < field.size() && !startsCharacter(field[end])) ++end;
        const char c = field[at];
        std::string_view shape = isUpper(c) ? "X" : isLower(c) ? "x" : isDigit(c) ? "d" : field.substr(at, end - at);
        // Compared by content with the previous shape of this field only, not with what `out` held
        // before: "McD-99" gives "XxX-d".
        if (shape != last) out.append(shape);
        last = shape;
        at = end;
    }
}

std::string_view flag(bool value) { return value ? "1" : "0"; }

std::optional<std::int32_t> affixLength(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem)) return std::nullopt;
    const std::string_view digits = name.substr(stem.size());
    std::int32_t length = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // from_chars fails on an empty rest, so digits[0] is read only when there is something to
    // read. "prefix3" passes; "prefix", "prefix3x" and "prefix03" do not. "prefix-2" passes here
    // and falls to the range test below.
    const bool whole = error == std::errc() && end == digits.data() + digits.size() && digits[0] != '0';
    if (!whole || length < 1 || length > kMaxAffixLength) return std::nullopt;
    return length;
}

}  // namespace

std::optional<FieldTransform> parseFieldTransform(std::string_view name) {
    using Kind = FieldTransform::Kind;
    if (name == "lower") return FieldTransform{Kind::kLower, 0};
    if (name == "shape") return FieldTransform{Kind::kShape, 0};
    if (name == "alldigits") return FieldTransform{Kind::kAllDigits, 0};
    if (name == "hasdigit") return FieldTransform{Kind::kHasDigit, 0};
    if (name == "hasupper") return FieldTransform{Kind::kHasUpper, 0};
    if (name == "hashyphen") return FieldTransform{Kind::kHasHyphen, 0};
    if (auto length = affixLength(name, "prefix")) return FieldTransform{Kind::kPrefix, *length};
    if (auto length = affixLength(name, "suffix")) return FieldTransform{Kind::kSuffix, *length};
    return std::nullopt;
}

void appendTransformed(const FieldTransform& transform, std::string_view field, std::string& out) {
    using Kind = FieldTransform::Kind;
    switch (transform.kind) {
        case Kind::kNone:
            out.append(field);
            return;
        case Kind::kLower:
            // Bytes of multi-byte characters lie outside A to Z and pass through unchanged.
            for (const char c : field) out.push_back(isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c);
            return;
        case Kind::kShape:
            appendShape(field, out);
            return;
        case Kind::kPrefix:
            out.append(field.substr(0, bytesOfFirst(field, transform.length)));
            return;
        case Kind::kSuffix:
            out.append(field.substr(startOfLast(field, transform.length)));
            return;
        case Kind::kAllDigits:
            // all_of is true for an empty range, so the test for emptiness is what gives an empty
            // field "0".
            out.append(flag(!field.empty() && std::all_of(field.begin(), field.end(), isDigit)));
            return;
        case Kind::kHasDigit:
            out.append(flag(std::any_of(field.begin(), field.end(), isDigit)));
            return;
        case Kind::kHasUpper:
            out.append(flag(std::any_of(field.begin(), field.end(), isUpper)));
            return;
        case Kind::kHasHyphen:
            out.append(flag(field.find('-') != std::string_view::npos));
            return;
    }
}

}  // namespace mirel
