// The parts of a path as the system resolves it: the directory that holds
// the file and the file's name within it.
#pragma once

#include <string>

namespace mirel {

// "." for a bare name, "/" for a file at the root.
inline std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

inline std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace mirel
