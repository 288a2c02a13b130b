// The one exception of the library: bad input, a file that cannot be read
// or written, a damaged model. Its text is the message the programs print.
#pragma once

#include <stdexcept>
#include <string>

namespace mirel {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace mirel
