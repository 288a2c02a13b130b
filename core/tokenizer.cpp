/*
 * Cuts the text up in the constructor, by alternating searches for a non-delimiter and a
 * delimiter; the accessors return copies.
 */
#include "core/tokenizer.h"

namespace mirel {

Tokenizer::Tokenizer(std::string_view text, std::string_view delimiters) {
    std::size_t start = text.find_first_not_of(delimiters);
    while (start != std::string_view::npos) {
        std::size_t end = text.find_first_of(delimiters, start);
        // The last token may have no delimiter after it. The next search then starts at
        // text.size(), finds nothing and ends the loop.
        if (end == std::string_view::npos) end = text.size();
        tokens.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
}

std::string Tokenizer::nextToken() {
    if (cursor >= tokenCount()) return std::string();
    return tokens[static_cast<std::size_t>(cursor++)];
}

std::string Tokenizer::tokenAt(std::int32_t index) const {
    if (index < 0 || index >= tokenCount()) return std::string();
    return tokens[static_cast<std::size_t>(index)];
}

}  // namespace mirel
