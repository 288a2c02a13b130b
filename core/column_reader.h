// Reader of column files: one token per line, its fields separated by runs
// of spaces or tabs, the last field its label; an empty line (or one of
// blanks only) ends a sentence. Every token line of a file has as many
// fields as its first one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_reader.h"

namespace mirel {

// One sentence; its views stay valid until the reader reads the next one.
struct ColumnSentence {
    std::int32_t fieldCount = 0;
    std::vector<std::string_view> fields;  // token-major: token t's field f at t * fieldCount + f
    std::vector<std::string_view> lines;   // each token's line, without its line end

    std::int32_t tokenCount() const { return static_cast<std::int32_t>(lines.size()); }
    std::string_view field(std::int32_t token, std::int32_t column) const {
        return fields[static_cast<std::size_t>(token) * static_cast<std::size_t>(fieldCount) +
                      static_cast<std::size_t>(column)];
    }
    std::string_view label(std::int32_t token) const { return field(token, fieldCount - 1); }
};

// Whether `line` is empty or holds spaces and tabs only: a line that ends a
// sentence rather than a token line.
bool isBlankLine(std::string_view line);

class ColumnReader {
public:
    // With `keptLines`, every line read is appended to it with a line feed.
    explicit ColumnReader(const std::string& path, std::string* keptLines = nullptr)
        : ColumnReader(LineSource::file(path), keptLines) {}
    explicit ColumnReader(const LineSource& source, std::string* keptLines = nullptr)
        : path_(source.name), reader_(source), keptLines_(keptLines) {}

    bool isOpen() const { return reader_.isOpen(); }
    // Reads the next sentence into `sentence`; false at the end of the file.
    // Throws ProgramExit naming the file and line for a token line whose
    // number of fields differs from the file's first token line.
    bool next(ColumnSentence& sentence);
    // The number of fields of the file's first token line; 0 before it is read.
    std::int32_t fieldCount() const { return fieldCount_; }
    // The bytes read so far, line ends counted as one.
    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    std::string path_;
    LineReader reader_;
    std::string* keptLines_;
    std::int64_t lineNumber_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::int32_t fieldCount_ = 0;
    // The sentence's lines, keeping their room from one sentence to the next.
    std::vector<std::string> lines_;
};

}  // namespace mirel
