/*
 * Writes the predicate texts of a whole sentence back to back into one buffer, then interns them
 * in a single call and deals the ids out to the tokens. For each token, expand first reserves what
 * roomFor computes, because writeMacro and put write through a raw pointer without checking
 * bounds. The buffers are members reused from sentence to sentence, so one expander cannot run two
 * expansions at once.
 */
#include "core/template_expander.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace mirel {

namespace {

// "_B-1000000" is the longest boundary marker a row allows.
constexpr std::size_t kLongestMarker = 10;

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

char* TemplateExpander::writeMacro(char* out, const ColumnSentence& sentence, std::int32_t token,
                                   const TemplateMacro& macro) {
    const std::int64_t position = static_cast<std::int64_t>(token) + macro.row;
    const std::int64_t count = sentence.tokenCount();
    if (position >= 0 && position < count) {
        const std::string_view field = sentence.field(static_cast<std::int32_t>(position), macro.column);
        if (macro.transform.kind == FieldTransform::Kind::kNone) return put(out, field);
        // appendTransformed adds to the string, so the previous macro's text has to go first.
        transformed_.clear();
        appendTransformed(macro.transform, field, transformed_);
        return put(out, transformed_);
    }
    // Outside the sentence: the distance from its edge, "-1" for the token
    // before the first, "+1" for the one after the last.
    out = put(out, position < 0 ? "_B" : "_B+");
    // With 5 tokens, position 6 gives 6 - 5 + 1 = 2, hence "_B+2"; position -2 brings its own
    // minus sign, hence "_B-2".
    return std::to_chars(out, out + kLongestMarker, position < 0 ? position : position - count + 1).ptr;
}

std::size_t TemplateExpander::roomFor(const ColumnSentence& sentence, std::int32_t token) const {
    // No transform makes a field longer, and a boundary marker takes at
    // most kLongestMarker bytes.
    std::size_t room = 0;
    const std::int64_t count = sentence.tokenCount();
    for (const Template& line : template_.templates) {
        for (const std::string& text : line.texts) room += text.size();
        for (const TemplateMacro& macro : line.macros) {
            // The position and the inside test must stay the same as in writeMacro, or the room is
            // measured for a different text than the one written.
            const std::int64_t position = static_cast<std::int64_t>(token) + macro.row;
            const bool inside = position >= 0 && position < count;
            room += inside ? std::max(kLongestMarker, sentence.field(static_cast<std::int32_t>(position), macro.column).size())
                           : kLongestMarker;
        }
    }
    return room;
}

void TemplateExpander::expand(const ColumnSentence& sentence, PredicateDictionary& dictionary, Sequence& sequence) {
    ends_.clear();
    std::size_t used = 0;
    for (std::int32_t token = 0; token < sentence.tokenCount(); ++token) {
        const std::size_t room = used + roomFor(sentence, token);
        // Growing may move the buffer, so `base` is fetched again for each token and ends_ holds
        // offsets, not pointers. Doubling keeps the number of moves low.
        if (texts_.size() < room) texts_.resize(std::max(room, 2 * texts_.size()));
        char* const base = texts_.data();
        char* out = base + used;
        for (const Template& line : template_.templates) {
            // The fixed texts surround the macros, so a line has one more text than macros: "U:",
            // "/" and "" around the fields "the" and "cat" give "U:the/cat".
            out = put(out, line.texts[0]);
            for (std::size_t i = 0; i < line.macros.size(); ++i) {
                out = writeMacro(out, sentence, token, line.macros[i]);
                out = put(out, line.texts[i + 1]);
            }
            ends_.push_back(static_cast<std::size_t>(out - base));
        }
        used = static_cast<std::size_t>(out - base);
    }
    // The views are made once the room stops moving.
    views_.clear();
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
        views_.emplace_back(texts_.data() + start, end - start);
        start = end;
    }
    ids_.resize(views_.size());
    dictionary.internAll(views_, ids_);

    const std::size_t templates = template_.templates.size();
    for (std::size_t token = 0; token < sequence.size(); ++token) {
        // Ids lie token by token in template order: with 3 templates, token 2 takes ids 6 to 8.
        sequence[token].predicates = IdList(std::span<const std::int32_t>(ids_.data() + token * templates, templates));
    }
}

}  // namespace mirel
