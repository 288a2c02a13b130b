// A private directory for the files a library run passes to the programs'
// readers and writers; removed with everything in it when it goes.
#pragma once

#include <string>

namespace mirel::library {

class ScratchDirectory {
public:
    ScratchDirectory();  // throws Error when no directory can be made
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // The path of file `name` inside the directory.
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers; both throw Error naming the path.
void writeWholeFile(const std::string& path, const std::string& bytes);
std::string readWholeFile(const std::string& path);

}  // namespace mirel::library
