/*
 * Reads a template file and splits each template line into literal texts and the %x[row,column]
 * macros between them. readTemplate numbers the lines, parseTemplate strips comments and sorts out
 * ids and the bare "B", and LineParser takes one template line apart. The first malformed line
 * ends the reading: fail throws a ProgramExit that carries the path and line, so no partial
 * template is returned.
 */
#include "core/feature_template.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "core/line_reader.h"
#include "core/program_exit.h"

namespace mirel {

namespace {

constexpr std::string_view kBlanks = " \t";
// Rows beyond this are refused, so that row arithmetic cannot overflow.
constexpr std::int32_t kMaxRow = 1'000'000;

// Where a template's lines come from: "Template file t.txt" and the path.
struct Source {
    // Both are references, so the strings must outlive the Source. parseTemplate points `name` at
    // result.source, which is why it fills that in first.
    const std::string& name;
    const std::string& path;
};

// Line 0 stands for the whole file.
[[noreturn]] void fail(const Source& source, std::int64_t line, const std::string& message) {
    // The longest text, ", line " with 19 digits and ": ", takes 28 characters and the terminator,
    // so it fits.
    char where[32] = ": ";
    if (line > 0) std::snprintf(where, sizeof where, ", line %" PRId64 ": ", line);
    throw ProgramExit(source.name + where + message + "\n", source.path, line);
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// An integer with an optional sign, all of `text`.
bool parseInteger(std::string_view text, std::int32_t& value) {
    // from_chars accepts a minus sign but no plus, so one leading plus is dropped here.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping early counts as failure, so "3x" is refused, as is a number too large for 32 bits.
    return error == std::errc() && end == text.data() + text.size();
}

class LineParser {
public:
    LineParser(const Source& source, std::int64_t line) : source_(source), line_(line) {}

    // The whole template line, its id and colon included, so that the
    // predicates of two templates always differ.
    Template parseText(std::string_view text) {
        if (text.find_first_of(kBlanks) != std::string_view::npos) {
            fail(source_, line_, "a template may not hold spaces or tabs: \"" + std::string(text) + "\"");
        }
        Template result;
        result.sourceLine = line_;
        // There is one more text than macros, so that they alternate and start and end with a
        // text, empty if need be: "U01:%x[-1,0]/%x[0,0]" gives "U01:", "/" and "" around two
        // macros.
        result.texts.emplace_back();
        for (std::size_t at = 0; at < text.size();) {
            if (text[at] != '%') {
                result.texts.back().push_back(text[at++]);
                continue;
            }
            const std::size_t close = text.find(']', at);
            if (!text.substr(at).starts_with("%x[") || close == std::string_view::npos) {
                fail(source_, line_, "a \"%\" must start a macro %x[row,column] or %x[row,column:transform]");
            }
            // Skips the three characters of "%x[" and leaves out the "]": in "U01:%x[-1,0]" the
            // macro starts at 4 and closes at 11, so 4 characters from 7 on give "-1,0".
            result.macros.push_back(parseMacro(text.substr(at + 3, close - at - 3)));
            result.texts.emplace_back();
            at = close + 1;
        }
        return result;
    }

private:
    // "row,column" or "row,column:transform".
    TemplateMacro parseMacro(std::string_view inside) {
        const std::string shown = "%x[" + std::string(inside) + "]";
        const std::size_t comma = inside.find(',');
        if (comma == std::string_view::npos) fail(source_, line_, "macro " + shown + " needs a row and a column");
        const std::size_t colon = inside.find(':', comma);
        const std::string_view rowText = inside.substr(0, comma);
        // Without a colon the length is npos and the column runs to the end. In "0,1:lower" the
        // comma is at 1 and the colon at 3, which leaves the single character "1".
        const std::string_view columnText = inside.substr(comma + 1, colon == std::string_view::npos ? colon : colon - comma - 1);
        TemplateMacro macro;
        if (!parseInteger(rowText, macro.row) || macro.row < -kMaxRow || macro.row > kMaxRow) {
            fail(source_, line_, "macro " + shown + ": the row must be an integer from -1000000 to 1000000");
        }
        // The signs are tested in the text because "-0" and "+0" parse to a valid 0. parseInteger
        // has already refused an empty text, so columnText[0] exists.
        if (!parseInteger(columnText, macro.column) || macro.column < 0 || columnText[0] == '+' || columnText[0] == '-') {
            fail(source_, line_, "macro " + shown + ": the column must be a number from 0 on");
        }
        if (colon != std::string_view::npos) {
            const std::string_view name = inside.substr(colon + 1);
            const auto transform = parseFieldTransform(name);
            if (!transform) {
                fail(source_, line_, "macro " + shown + ": unknown transform \"" + std::string(name) +
                                         "\" (known: lower, shape, prefixN, suffixN with N from 1 to 64, "
                                         "alldigits, hasdigit, hasupper, hashyphen)");
            }
            macro.transform = *transform;
        }
        return macro;
    }

    const Source& source_;
    std::int64_t line_;
};

}  // namespace

std::int32_t FeatureTemplate::largestColumn() const {
    // Stays -1 when no template has a macro, which tells that case from column 0.
    std::int32_t largest = -1;
    for (const Template& line : templates) {
        for (const TemplateMacro& macro : line.macros) largest = std::max(largest, macro.column);
    }
    return largest;
}

bool FeatureTemplate::hasBigramTemplates() const {
    // Counts "B<id>:" templates only; a bare "B" sets edgeLine and is not in `templates`.
    return std::any_of(templates.begin(), templates.end(), [](const Template& line) { return line.kind == 'B'; });
}

FeatureTemplate parseTemplate(std::span<const NumberedLine> lines, const std::string& kind, const std::string& path) {
    FeatureTemplate result;
    result.source = kind + " " + path;
    result.path = path;
    const Source source{result.source, path};
    std::map<std::string, std::int64_t, std::less<>> idLines;  // "U01" -> line of its first use
    std::int64_t edgeLine = 0;
    for (const NumberedLine& numbered : lines) {
        std::string_view text = numbered.text;
        // A "#" starts a comment wherever it stands, even inside a template's text. The trim comes
        // after the cut, so blanks before the comment go too.
        text = trimmed(text.substr(0, text.find('#')));
        if (text.empty()) continue;
        const std::int64_t number = numbered.number;
        if (text == "B") {
            if (edgeLine != 0) fail(source, number, "a second bare \"B\" (the first is on line " + std::to_string(edgeLine) + ")");
            edgeLine = number;
            result.edgeLine = true;
            result.lines.emplace_back(text);
            continue;
        }
        const std::size_t colon = text.find(':');
        if ((text[0] != 'U' && text[0] != 'B') || colon == std::string_view::npos) {
            fail(source, number, "expected \"U<id>:<text>\", \"B<id>:<text>\" or a bare \"B\", not \"" + std::string(text) + "\"");
        }
        const std::string_view id = text.substr(0, colon);
        // The first colon ends the id, and a transform has a colon as well: "U%x[0,0:lower]" would
        // yield the id "U%x[0,0". Refusing "%" here catches a template without an id.
        if (id.find('%') != std::string_view::npos) fail(source, number, "the id \"" + std::string(id) + "\" holds a \"%\"");
        // The id includes its letter, so "U01" and "B01" may both appear.
        if (const auto seen = idLines.find(id); seen != idLines.end()) {
            fail(source, number, "the id \"" + std::string(id) + "\" is used twice (first on line " + std::to_string(seen->second) + ")");
        }
        idLines.emplace(std::string(id), number);
        result.templates.push_back(LineParser(source, number).parseText(text));
        result.templates.back().kind = text[0];
        result.lines.emplace_back(text);
    }
    // A bare "B" alone is not enough, since it adds nothing to `templates`.
    if (result.templates.empty()) {
        fail(source, 0, "no template: a line \"U<id>:<text>\" or \"B<id>:<text>\" is needed");
    }
    return result;
}

FeatureTemplate readTemplateFile(const std::string& path) { return readTemplate(LineSource::file(path)); }

FeatureTemplate readTemplate(const LineSource& source) {
    LineReader reader(source);
    if (!reader.isOpen()) throw ProgramExit("Can not open template file " + source.name + "\n", source.name);
    std::vector<std::string> texts;
    std::string line;
    while (reader.next(line)) texts.push_back(line);
    std::vector<NumberedLine> lines;
    // Blank and comment lines are counted too, from 1, so that the numbers in error messages match
    // the file.
    for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back({texts[i], static_cast<std::int64_t>(i + 1)});
    return parseTemplate(lines, "Template file", source.name);
}

}  // namespace mirel
