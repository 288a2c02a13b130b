// Splits a text into the maximal runs of characters outside a delimiter set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

class Tokenizer {
public:
    Tokenizer(std::string_view text, std::string_view delimiters);

    std::int32_t tokenCount() const { return static_cast<std::int32_t>(tokens.size()); }
    // The token at the cursor, advancing it; the empty string once all are handed out.
    std::string nextToken();
    // The token at `index`, or the empty string outside [0, tokenCount).
    std::string tokenAt(std::int32_t index) const;

    std::vector<std::string> tokens;
    std::int32_t cursor = 0;
};

}  // namespace mirel
