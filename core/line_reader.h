// Reads a text file line by line. A line ends at a line feed; a carriage
// return right before it belongs to the line end. The last line may lack
// its line end. Bytes are kept as they are (NUL bytes included).
#pragma once

#include <cstdio>
#include <string>

namespace mirel {

class LineReader {
public:
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Reads the next line into `line`; false at the end of the file.
    bool next(std::string& line);

private:
    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;  // owned by getline's protocol; freed in the destructor
    std::size_t capacity_ = 0;
};

}  // namespace mirel
