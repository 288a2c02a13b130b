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
        transformed_.clear();
        appendTransformed(macro.transform, field, transformed_);
        return put(out, transformed_);
    }
    // Outside the sentence: the distance from its edge, "-1" for the token
    // before the first, "+1" for the one after the last.
    out = put(out, position < 0 ? "_B" : "_B+");
    return std::to_chars(out, out + kLongestMarker, position < 0 ? position : position - count + 1).ptr;
}

void TemplateExpander::expand(const ColumnSentence& sentence, PredicateDictionary& dictionary, Sequence& sequence) {
    // Room for every text: no transform makes a field longer, and a
    // boundary marker is at most kLongestMarker bytes.
    std::size_t longestField = kLongestMarker;
    for (const std::string_view field : sentence.fields) longestField = std::max(longestField, field.size());
    std::size_t perToken = 0;
    for (const Template& line : template_.templates) {
        for (const std::string& text : line.texts) perToken += text.size();
        perToken += line.macros.size() * longestField;
    }
    const std::size_t room = perToken * static_cast<std::size_t>(sentence.tokenCount());
    if (texts_.size() < room) texts_.resize(room);

    views_.clear();
    char* out = texts_.data();
    for (std::int32_t token = 0; token < sentence.tokenCount(); ++token) {
        for (const Template& line : template_.templates) {
            char* const start = out;
            out = put(out, line.texts[0]);
            for (std::size_t i = 0; i < line.macros.size(); ++i) {
                out = writeMacro(out, sentence, token, line.macros[i]);
                out = put(out, line.texts[i + 1]);
            }
            views_.emplace_back(start, static_cast<std::size_t>(out - start));
        }
    }
    ids_.resize(views_.size());
    dictionary.internAll(views_, ids_);

    const std::size_t templates = template_.templates.size();
    for (std::size_t token = 0; token < sequence.size(); ++token) {
        sequence[token].predicates = IdList(std::span<const std::int32_t>(ids_.data() + token * templates, templates));
    }
}

}  // namespace mirel
