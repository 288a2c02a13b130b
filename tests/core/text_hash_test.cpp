#include "core/text_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace mirel {
namespace {

// The hash reads short texts as overlapping words and longer ones in steps:
// every byte of every length up to a few steps must reach the hash. Each
// text of the family below (all lengths, each byte changed in turn, bit by
// bit) must get a hash of its own, which also separates texts that differ
// only in their length, such as "a" and "a\0".
TEST(TextHash, EveryByteAndTheSizeReachTheHash) {
    std::unordered_map<std::uint64_t, std::string> seen;
    const auto add = [&](const std::string& text) {
        const auto [at, added] = seen.emplace(hashText(text), text);
        ASSERT_TRUE(added || at->second == text) << "size " << text.size() << " collides with size "
                                                 << at->second.size();
    };
    for (std::size_t size = 0; size <= 72; ++size) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
        add(text);
        add(std::string(size, '\0'));
        for (std::size_t i = 0; i < size; ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string changed = text;
                changed[i] = static_cast<char>(changed[i] ^ (1 << bit));
                add(changed);
            }
        }
    }
}

}  // namespace
}  // namespace mirel
