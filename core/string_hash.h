// Transparent string hashing, so that hash maps keyed by std::string can be
// searched with a std::string_view without building a string.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mirel {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    std::size_t operator()(const std::string& text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace mirel
