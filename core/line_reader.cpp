#include "core/line_reader.h"

#include <sys/types.h>

#include <cstdlib>

namespace mirel {

LineReader::LineReader(const std::string& path) : file_(std::fopen(path.c_str(), "r")) {}

LineReader::~LineReader() {
    std::free(buffer_);
    if (file_) std::fclose(file_);
}

bool LineReader::next(std::string& line) {
    if (!file_) return false;
    ssize_t length = ::getline(&buffer_, &capacity_, file_);
    if (length < 0) return false;
    std::size_t size = static_cast<std::size_t>(length);
    if (size > 0 && buffer_[size - 1] == '\n') {
        --size;
        if (size > 0 && buffer_[size - 1] == '\r') --size;
    }
    line.assign(buffer_, size);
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
