/*
 * Hands out lines one at a time from either a stdio stream or text in memory, chosen once at
 * construction. Both paths strip the line end by the same rule, so a caller gets the same lines
 * from either.
 */
#include "core/line_reader.h"

#include <sys/types.h>

#include <cstdlib>

namespace mirel {

LineReader::LineReader(const std::string& path) { open(path); }

LineReader::LineReader(const LineSource& source) {
    if (source.text) {
        text_.emplace(*source.text);
    } else {
        open(source.name);
    }
}

void LineReader::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "r");
    if (!file_) return;
    // The stream reads 256 KB at a time rather than a page: a large file
    // takes a few calls instead of one per 4 KB.
    constexpr std::size_t kBytes = std::size_t{1} << 18;
    streamBuffer_ = std::make_unique_for_overwrite<char[]>(kBytes);
    // Has to come before the first read of the stream.
    std::setvbuf(file_, streamBuffer_.get(), _IOFBF, kBytes);
}

LineReader::~LineReader() {
    std::free(buffer_);
    // Runs before the members are destroyed, so streamBuffer_ still exists while the stream
    // closes.
    if (file_) std::fclose(file_);
}

bool LineReader::next(std::string& line) {
    if (text_) {
        std::string_view text;
        if (!text_->next(text)) return false;
        line.assign(withoutCarriageReturn(text, text_->endedAtLineFeed()));
        return true;
    }
    if (!file_) return false;
    const ssize_t length = ::getline(&buffer_, &capacity_, file_);
    if (length < 0) return false;
    const bool lineFeed = length > 0 && buffer_[length - 1] == '\n';
    // "ab\r\n" has length 4: the line feed goes first, then the carriage return.
    line.assign(withoutCarriageReturn({buffer_, static_cast<std::size_t>(length) - lineFeed}, lineFeed));
    return true;
}

bool TextLines::next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    // Without a final line feed this lands one past the size, which endedAtLineFeed tests.
    at_ = end + 1;
    return true;
}

}  // namespace mirel
