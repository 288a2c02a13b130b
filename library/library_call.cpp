/*
 * Cuts blanks, tabs and line ends off both ends of a message; one of nothing else becomes empty,
 * which libraryCall replaces by the exit status.
 */
#include "library/library_call.h"

namespace mirel::library {

std::string trimmedMessage(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace mirel::library
