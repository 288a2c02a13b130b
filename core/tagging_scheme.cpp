/*
 * Splits chunk labels into a role and a type, then judges neighbouring tokens from those parts.
 * splitLabel asks prefixRole what the first letter means in the given scheme. chunkStartsAt,
 * chunkEndsAt and transitionAllowed take the resulting LabelParts and share continuesChunk, the
 * test that two adjacent tokens lie in one chunk. transitionAllowed must be given the scheme its
 * labels were split under, since the roles already depend on it. inferScheme reads the raw labels,
 * so it can run before a scheme is known.
 */
#include "core/tagging_scheme.h"

#include <cctype>

namespace mirel {

namespace {

struct SchemeName {
    const char* name;
    TaggingScheme scheme;
};

// The first name of each scheme is the one printed.
constexpr SchemeName kNames[] = {
    {"IOB1", TaggingScheme::iob1}, {"IOB2", TaggingScheme::iob2}, {"BIO", TaggingScheme::iob2},
    {"IOE1", TaggingScheme::ioe1}, {"IOE2", TaggingScheme::ioe2}, {"IOBES", TaggingScheme::iobes},
    {"BILOU", TaggingScheme::iobes},
};

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values other than EOF, so each char passes through
        // unsigned char first.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The role of prefix letter `letter` in the scheme; nothing when the scheme
// has no such prefix.
std::optional<ChunkRole> prefixRole(TaggingScheme scheme, char letter) {
    const bool iob = scheme == TaggingScheme::iob1 || scheme == TaggingScheme::iob2;
    const bool ioe = scheme == TaggingScheme::ioe1 || scheme == TaggingScheme::ioe2;
    const bool iobes = scheme == TaggingScheme::iobes;
    switch (letter) {
        case 'I': return ChunkRole::inside;
        case 'B': if (iob || iobes) return ChunkRole::begin; break;
        case 'E': if (ioe || iobes) return ChunkRole::end; break;
        case 'L': if (iobes) return ChunkRole::end; break;
        case 'S': case 'U': if (iobes) return ChunkRole::single; break;
        default: break;
    }
    return std::nullopt;
}

// Outside and one-token chunks: no chunk runs on through them.
bool isBoundary(ChunkRole role) { return role == ChunkRole::outside || role == ChunkRole::single; }

// The earlier token must leave a chunk open, the later one must carry a chunk on, and the types
// must match: B-NP then I-NP continues, while E-NP then I-NP and I-NP then I-VP do not.
bool continuesChunk(const LabelParts& previous, const LabelParts& current) {
    return (previous.role == ChunkRole::begin || previous.role == ChunkRole::inside) &&
           (current.role == ChunkRole::inside || current.role == ChunkRole::end) &&
           previous.type == current.type;
}

}  // namespace

std::optional<TaggingScheme> schemeFromName(std::string_view name) {
    for (const SchemeName& entry : kNames) {
        if (sameLetters(name, entry.name)) return entry.scheme;
    }
    return std::nullopt;
}

const char* schemeName(TaggingScheme scheme) {
    for (const SchemeName& entry : kNames) {
        if (entry.scheme == scheme) return entry.name;
    }
    return "";
}

const char* schemeNames() { return "IOB1, IOB2 (BIO), IOE1, IOE2, IOBES (BILOU)"; }

LabelParts splitLabel(TaggingScheme scheme, std::string_view label) {
    if (label.empty() || label == "O") return {ChunkRole::outside, {}};
    // Testing the size first keeps label[1] from being read on a one-letter label. A letter
    // without a role in the scheme falls through to the last return, where the whole label becomes
    // the type.
    if (label.size() == 1 || label[1] == '-') {
        if (const std::optional<ChunkRole> role = prefixRole(scheme, label[0])) {
            return {*role, label.size() == 1 ? std::string_view() : label.substr(2)};
        }
    }
    return {ChunkRole::single, label};
}

bool chunkStartsAt(const LabelParts& previous, const LabelParts& current) {
    switch (current.role) {
        case ChunkRole::outside: return false;
        case ChunkRole::begin:
        case ChunkRole::single: return true;
        case ChunkRole::inside:
        case ChunkRole::end: return !continuesChunk(previous, current);
    }
    return false;
}

bool chunkEndsAt(const LabelParts& current, const LabelParts& next) {
    switch (current.role) {
        case ChunkRole::outside: return false;
        case ChunkRole::end:
        case ChunkRole::single: return true;
        case ChunkRole::begin:
        case ChunkRole::inside: return !continuesChunk(current, next);
    }
    return false;
}

bool transitionAllowed(TaggingScheme scheme, const LabelParts& previous, const LabelParts& next) {
    const bool continues = continuesChunk(previous, next);
    // The open chunk of `previous`, if any, must go on into `next`.
    const bool previousOpen = previous.role == ChunkRole::begin || previous.role == ChunkRole::inside;
    switch (scheme) {
        case TaggingScheme::iob1:
            // `continues` cannot serve here, because continuesChunk is false whenever the later
            // token is begin. So O then B-NP is refused, and I-NP then B-NP allowed.
            return next.role != ChunkRole::begin ||
                   (previousOpen && previous.type == next.type);
        case TaggingScheme::iob2:
            return next.role != ChunkRole::inside || continues;
        case TaggingScheme::ioe1:
            return previous.role != ChunkRole::end ||
                   ((next.role == ChunkRole::inside || next.role == ChunkRole::end) &&
                    previous.type == next.type);
        case TaggingScheme::ioe2:
            return previous.role != ChunkRole::inside || continues;
        case TaggingScheme::iobes:
            // An open chunk has to go on, so B-NP then S-NP is refused. With none open, inside and
            // end have nothing to join, so E-NP then I-NP is refused too.
            if (previousOpen) return continues;
            return isBoundary(next.role) || next.role == ChunkRole::begin;
    }
    return false;
}

TaggingScheme inferScheme(const std::vector<std::string>& labels) {
    bool b = false, i = false, e = false, iobesOnly = false;
    for (const std::string& label : labels) {
        // One-letter labels are passed over here although splitLabel gives them roles: a set of
        // "B", "I" and "O" reaches the last return, IOB2.
        if (label.size() < 2 || label[1] != '-') continue;
        switch (label[0]) {
            case 'B': b = true; break;
            case 'I': i = true; break;
            case 'E': e = true; break;
            case 'L': case 'S': case 'U': iobesOnly = true; break;
            default: break;
        }
    }
    // Has to come before the next test, which would take a set with both B and E for IOE2.
    if (iobesOnly || (b && e)) return TaggingScheme::iobes;
    if (e) return TaggingScheme::ioe2;
    if (b) return TaggingScheme::iob2;
    if (i) return TaggingScheme::iob1;
    return TaggingScheme::iob2;
}

}  // namespace mirel
