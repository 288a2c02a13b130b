// Shared set-up of the fuzz targets: console output goes to /dev/null (the
// programs print progress for every input) and standard input is empty, so
// that a path that waits for a key press does not block.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mirel::fuzz {

inline void silenceConsole() {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "r", stdin);
}

// A file holding the fuzz input, one per process.
inline std::string writeInputFile(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/mirel-fuzz-input-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

// The fuzz input as a command line: `program`, then the input split at NUL
// bytes into arguments.
inline std::vector<std::string> splitArguments(const char* program, const std::uint8_t* data,
                                               std::size_t size) {
    std::vector<std::string> arguments = {program};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    arguments.push_back(current);
    return arguments;
}

}  // namespace mirel::fuzz
