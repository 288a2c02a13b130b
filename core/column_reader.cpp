#include "core/column_reader.h"

#include <cinttypes>
#include <cstdio>

#include "core/program_exit.h"

namespace mirel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the fields of `line` to `fields`; returns how many there were.
std::int32_t splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    std::int32_t count = 0;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at == line.size()) return count;
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at])) ++at;
        fields.push_back(line.substr(start, at - start));
        ++count;
    }
}

}  // namespace

bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool ColumnReader::next(ColumnSentence& sentence) {
    sentence.fields.clear();
    sentence.lines.clear();
    // Blank lines before the sentence are skipped; the first one after it ends it.
    std::size_t count = 0;
    std::int64_t firstLine = 0;
    while (true) {
        if (count == lines_.size()) lines_.emplace_back();
        if (!reader_.next(lines_[count])) break;
        ++lineNumber_;
        bytesRead_ += lines_[count].size() + 1;
        if (keptLines_) {
            keptLines_->append(lines_[count]);
            keptLines_->push_back('\n');
        }
        if (!isBlankLine(lines_[count])) {
            if (count++ == 0) firstLine = lineNumber_;
        } else if (count > 0) {
            break;
        }
    }
    if (count == 0) return false;
    // Views are made once all lines are read: a growing lines_ moves short strings.
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t fields = splitFields(lines_[i], sentence.fields);
        if (fieldCount_ == 0) fieldCount_ = fields;
        if (fields != fieldCount_) {
            const std::int64_t line = firstLine + static_cast<std::int64_t>(i);
            char detail[160];
            std::snprintf(detail, sizeof detail, ", line %" PRId64 ": %d fields, but the file's first token line has %d\n",
                          line, fields, fieldCount_);
            throw ProgramExit("\nData file " + path_ + detail, path_, line);
        }
        sentence.lines.emplace_back(lines_[i]);
    }
    sentence.fieldCount = fieldCount_;
    return true;
}

}  // namespace mirel
