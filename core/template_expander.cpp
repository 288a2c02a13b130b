#include "core/template_expander.h"

#include <charconv>

namespace mirel {

void TemplateExpander::appendMacro(const ColumnSentence& sentence, std::int32_t token, const TemplateMacro& macro) {
    const std::int64_t position = static_cast<std::int64_t>(token) + macro.row;
    const std::int64_t count = sentence.tokenCount();
    if (position >= 0 && position < count) {
        const std::string_view field = sentence.field(static_cast<std::int32_t>(position), macro.column);
        if (macro.transform.kind == FieldTransform::Kind::kNone) {
            texts_.append(field);
        } else {
            appendTransformed(macro.transform, field, texts_);
        }
        return;
    }
    // Outside the sentence: the distance from its edge, "-1" for the token
    // before the first, "+1" for the one after the last.
    char marker[24] = "_B+";
    char* end = marker + 3;
    if (position < 0) {
        end = std::to_chars(marker + 2, marker + sizeof marker, position).ptr;
    } else {
        end = std::to_chars(end, marker + sizeof marker, position - count + 1).ptr;
    }
    texts_.append(marker, end);
}

void TemplateExpander::expand(const ColumnSentence& sentence, PredicateDictionary& dictionary, Sequence& sequence) {
    texts_.clear();
    ends_.clear();
    for (std::int32_t token = 0; token < sentence.tokenCount(); ++token) {
        for (const Template& line : template_.templates) {
            texts_.append(line.texts[0]);
            for (std::size_t i = 0; i < line.macros.size(); ++i) {
                appendMacro(sentence, token, line.macros[i]);
                texts_.append(line.texts[i + 1]);
            }
            ends_.push_back(texts_.size());
        }
    }
    views_.clear();
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
        views_.emplace_back(texts_.data() + start, end - start);
        start = end;
    }
    ids_.resize(views_.size());
    dictionary.internAll(views_, ids_);

    const std::size_t perToken = template_.templates.size();
    for (std::size_t token = 0; token < sequence.size(); ++token) {
        sequence[token].predicates = IdList(std::span<const std::int32_t>(ids_.data() + token * perToken, perToken));
    }
}

}  // namespace mirel
