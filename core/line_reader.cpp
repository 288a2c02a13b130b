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

}  // namespace mirel
