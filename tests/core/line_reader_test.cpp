#include "core/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using namespace std::string_literals;

// Each text gives the same lines read from a file and from memory; the raw
// lines (TextLines) keep every carriage return, and say which ended at a
// line feed.
TEST(LineReaderTest, FileAndMemoryGiveTheSameLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
        std::vector<std::string> raw;
        std::vector<bool> lineFeeds;
    };
    const std::vector<Case> cases = {
        {"line feeds", "a b\n\nc\n", {"a b", "", "c"}, {"a b", "", "c"}, {true, true, true}},
        {"CR LF", "a\r\n\r\nb\r\n", {"a", "", "b"}, {"a\r", "\r", "b\r"}, {true, true, true}},
        {"lone CR inside a line", "a\rb\n\r\r\n", {"a\rb", "\r"}, {"a\rb", "\r\r"}, {true, true}},
        {"last line without line end", "a\nb c", {"a", "b c"}, {"a", "b c"}, {true, false}},
        {"last line ends in a lone CR", "a\r\nb\r", {"a", "b\r"}, {"a\r", "b\r"}, {true, false}},
        {"only a line feed", "\n", {""}, {""}, {true}},
        {"NUL bytes kept", "a\0b\r\n\0"s, {"a\0b"s, "\0"s}, {"a\0b\r"s, "\0"s}, {true, false}},
        {"empty", "", {}, {}, {}},
        // A carriage return as the last of the first 256 KB and its line
        // feed the first after them, then a line longer than 256 KB.
        {"lines across the stream's reads", std::string((1 << 18) - 1, 'x') + "\r\n" + std::string(3 << 18, 'y') + "\nz",
         {std::string((1 << 18) - 1, 'x'), std::string(3 << 18, 'y'), "z"},
         {std::string((1 << 18) - 1, 'x') + "\r", std::string(3 << 18, 'y'), "z"},
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir dir;
        const std::string path = dir.write("lines.txt", c.text);
        for (const LineSource& source : {LineSource::file(path), LineSource::inMemory(c.text, "(text)")}) {
            SCOPED_TRACE(source.name);
            LineReader reader(source);
            ASSERT_TRUE(reader.isOpen());
            std::vector<std::string> lines;
            for (std::string line; reader.next(line);) lines.push_back(line);
            EXPECT_EQ(lines, c.lines);
        }
        TextLines walk(c.text);
        std::vector<std::string> raw;
        std::vector<bool> lineFeeds;
        for (std::string_view line; walk.next(line);) {
            raw.emplace_back(line);
            lineFeeds.push_back(walk.endedAtLineFeed());
        }
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(lineFeeds, c.lineFeeds);
    }
}

}  // namespace
}  // namespace mirel
