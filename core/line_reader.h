// Reads text line by line, from a file or from text in memory. A line ends
// at a line feed; a carriage return right before it belongs to the line end.
// The last line may lack its line end. Bytes are kept as they are (NUL
// bytes included).
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

// Where a reader's lines come from: the file `name` or, with `text`, that
// text (which must outlive the reader; `name` then says in messages what it is).
struct LineSource {
    std::string name;
    std::optional<std::string_view> text;

    static LineSource file(std::string path) { return {std::move(path), std::nullopt}; }
    static LineSource inMemory(std::string_view text, std::string name) { return {std::move(name), text}; }
};

// `line` without the carriage return right before the line feed that ended
// it (a carriage return belongs to the line end only there).
inline std::string_view withoutCarriageReturn(std::string_view line, bool endedAtLineFeed) {
    if (endedAtLineFeed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The lines of text held in memory, one after another: each ends at a line
// feed, and the last may lack it.
class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    // The next line, without its line feed, into `line`; false at the end.
    bool next(std::string_view& line);
    // Whether the line `next` gave last ended at a line feed (only the last
    // line of the text may not).
    bool endedAtLineFeed() const { return at_ <= text_.size(); }
    // The bytes of the text that the lines given so far take, line feeds included.
    std::size_t taken() const { return at_ < text_.size() ? at_ : text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

class LineReader {
public:
    explicit LineReader(const std::string& path);
    explicit LineReader(const LineSource& source);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool isOpen() const { return file_ != nullptr || text_.has_value(); }
    // Reads the next line into `line`; false at the end of the file.
    bool next(std::string& line);

private:
    void open(const std::string& path);

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> streamBuffer_;  // the stream's, larger than its default of a page
    char* buffer_ = nullptr;  // owned by getline's protocol; freed in the destructor
    std::size_t capacity_ = 0;
    std::optional<TextLines> text_;  // the lines of in-memory text
};

}  // namespace mirel
