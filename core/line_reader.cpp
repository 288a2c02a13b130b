#include "core/line_reader.h"

#include <sys/types.h>

#include <cstdlib>

namespace mirel {

namespace {

// Drops the line end ("\n" or "\r\n") from the line's first `size` bytes.
std::size_t withoutLineEnd(const char* line, std::size_t size) {
    if (size > 0 && line[size - 1] == '\n') {
        --size;
        if (size > 0 && line[size - 1] == '\r') --size;
    }
    return size;
}

}  // namespace

LineReader::LineReader(const std::string& path) : file_(std::fopen(path.c_str(), "r")) {}

LineReader::LineReader(const LineSource& source) {
    if (source.text) {
        text_ = source.text;
    } else {
        file_ = std::fopen(source.name.c_str(), "r");
    }
}

LineReader::~LineReader() {
    std::free(buffer_);
    if (file_) std::fclose(file_);
}

bool LineReader::next(std::string& line) {
    if (text_) {
        if (text_->empty()) return false;
        const std::size_t end = text_->find('\n');
        const std::size_t size = end == std::string_view::npos ? text_->size() : end + 1;
        line.assign(text_->data(), withoutLineEnd(text_->data(), size));
        text_->remove_prefix(size);
        return true;
    }
    if (!file_) return false;
    ssize_t length = ::getline(&buffer_, &capacity_, file_);
    if (length < 0) return false;
    line.assign(buffer_, withoutLineEnd(buffer_, static_cast<std::size_t>(length)));
    return true;
}

bool TextLines::next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
}

}  // namespace mirel
