/*
 * Makes a uniquely named directory on construction and deletes it with its contents on
 * destruction; two helpers write and read whole files in binary mode, so no line ends are
 * translated.
 */
#include "library/scratch_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "mirel/error.h"

namespace mirel::library {

ScratchDirectory::ScratchDirectory() {
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).string();
    if (error || base.empty()) base = "/tmp";
    std::string pattern = base + "/mirel-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    // mkdtemp overwrites the X's in place and needs a writable, null-terminated buffer.
    text.push_back('\0');
    if (!::mkdtemp(text.data())) {
        throw Error("Can not make a temporary directory in " + base + ": " + std::strerror(errno));
    }
    path_ = text.data();
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, as a destructor must not
    // let an exception escape.
    std::filesystem::remove_all(path_, ignored);
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a late write failure shows in the check below, as
    // does a failed open.
    out.close();
    if (!out) throw Error("Can not write file " + path);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Can not open file " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw Error("Can not read file " + path);
    return std::move(bytes).str();
}

}  // namespace mirel::library
