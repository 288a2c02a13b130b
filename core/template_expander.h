// Expands a feature template over the tokens of a column sentence: one
// context predicate per template and token, each macro replaced by its field
// (or transform of it), and positions outside the sentence by "_B-1",
// "_B-2", ... before it and "_B+1", "_B+2", ... after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/column_reader.h"
#include "core/feature_template.h"
#include "core/predicate_dictionary.h"
#include "core/sequence.h"

namespace mirel {

class TemplateExpander {
public:
    // The template must outlive the expander.
    explicit TemplateExpander(const FeatureTemplate& featureTemplate) : template_(featureTemplate) {}

    // Gives observations[t] the ids of token t's predicates in template
    // order, interning each text into `dictionary` as it is made; the
    // sequence must hold one observation per token. The texts of one
    // sentence share one buffer, so no text is kept per occurrence.
    void expand(const ColumnSentence& sentence, PredicateDictionary& dictionary, Sequence& sequence);

private:
    // Writes the macro's text at `out` and returns the end of what it wrote.
    char* writeMacro(char* out, const ColumnSentence& sentence, std::int32_t token, const TemplateMacro& macro);

    // Bytes enough for the texts of `token`.
    std::size_t roomFor(const ColumnSentence& sentence, std::int32_t token) const;

    const FeatureTemplate& template_;
    std::string texts_;  // room for the sentence's predicate texts, written back to back
    std::string transformed_;
    std::vector<std::size_t> ends_;        // where each text ends in texts_
    std::vector<std::string_view> views_;  // each text in texts_
    std::vector<std::int32_t> ids_;
};

}  // namespace mirel
