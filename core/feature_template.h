// Feature templates: how the fields of a column file become context
// predicates. One template per line, "U<id>:<text>" or "B<id>:<text>", and a
// bare "B" asking for edge features; in <text>, %x[row,col] stands for field
// col of the token row positions away, %x[row,col:transform] for a
// transform of it (core/field_transform.h). "#" starts a comment; blank
// lines are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_transform.h"
#include "core/line_reader.h"

namespace mirel {

struct TemplateMacro {
    std::int32_t row = 0;     // offset from the current token
    std::int32_t column = 0;  // 0-based field index
    FieldTransform transform;
};

// The text of a template: texts[0] macros[0] texts[1] ... macros[n-1] texts[n].
// A "B" template's predicates start with "B", so bigram state features
// (option -j) apply to them.
struct Template {
    char kind = 'U';  // 'U' (unigram) or 'B' (bigram state)
    std::vector<std::string> texts;
    std::vector<TemplateMacro> macros;
    std::int64_t sourceLine = 0;  // where it was read, for messages
};

struct FeatureTemplate {
    // The template lines without comments and surrounding blanks, in order
    // (the bare "B" included): what the model file keeps, and what two
    // templates are compared by.
    std::vector<std::string> lines;
    std::vector<Template> templates;
    bool edgeLine = false;  // a bare "B" was given
    // Where it was read ("Template file t.txt"), for messages, and the path alone.
    std::string source;
    std::string path;

    // The largest column any macro reads; -1 when none reads one.
    std::int32_t largestColumn() const;
    // Whether some template is a "B<id>:" one.
    bool hasBigramTemplates() const;
};

// A line of a template's source and its 1-based number there.
struct NumberedLine {
    std::string_view text;
    std::int64_t number = 0;
};

// Parses the lines of file `path`; `kind` names the file in messages
// ("Template file"). Throws ProgramExit with "<kind> <path>, line N: ..."
// for a line that is not a template, comment or blank line, and when no
// template is left.
FeatureTemplate parseTemplate(std::span<const NumberedLine> lines, const std::string& kind, const std::string& path);

// Reads and parses the template file `path`; throws ProgramExit when it
// cannot be read or does not parse.
FeatureTemplate readTemplateFile(const std::string& path);
// The same for a file or text in memory; messages name `source.name`.
FeatureTemplate readTemplate(const LineSource& source);

}  // namespace mirel
