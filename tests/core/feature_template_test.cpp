/*
 * Parses feature templates from text held in memory and from a file, and checks both the parsed
 * parts and the wording of refusals. One helper numbers the lines of a text and parses them; a
 * second calls it and hands back the message of the ProgramExit it throws, so accepted and refused
 * texts take the same path. The last test goes through a scratch directory, which brings in
 * carriage returns and a file that cannot be opened.
 */
#include "core/feature_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_exit.h"
#include "tests/support/test_support.h"

namespace mirel {
namespace {

// Blank lines are kept and numbering starts at 1, which the line numbers in the expected messages
// rely on.
FeatureTemplate parseText(const std::string& text) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    // With "<=", a text ending in a line feed gives one more, empty line, and the empty text gives
    // one line: "U\n" becomes "U" and "".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        texts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<NumberedLine> lines;
    for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back({texts[i], static_cast<std::int64_t>(i + 1)});
    return parseTemplate(lines, "Template file", "t.txt");
}

// A text that parses gives "(parsed)", which starts with none of the expected messages, so a case
// wrongly accepted fails under its own name.
std::string errorOf(const std::string& text) {
    try {
        parseText(text);
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.exitStatus(), 1);
        return exit.what();
    }
    return "(parsed)";
}

TEST(FeatureTemplateTest, KeepsTemplateLinesAndSplitsMacros) {
    const FeatureTemplate parsed = parseText(
        "# words\n"
        "\n"
        "  U01:%x[-1,0]/%x[0,0]  # the bigram\n"
        "B\n"
        "B02:p=%x[2,1:suffix3]%x[+1,0:lower]\n");
    EXPECT_EQ(parsed.lines, (std::vector<std::string>{"U01:%x[-1,0]/%x[0,0]", "B", "B02:p=%x[2,1:suffix3]%x[+1,0:lower]"}));
    // The bare "B" stays in lines and sets edgeLine but makes no template: three lines, two
    // templates.
    EXPECT_TRUE(parsed.edgeLine);
    ASSERT_EQ(parsed.templates.size(), 2u);
    const Template& first = parsed.templates[0];
    // There is one more text than macros: texts[i] stands before macro i and the last one after
    // the final macro, so it is empty when the line ends in a macro. Adjacent macros have an empty
    // text between them, as in B02 below.
    EXPECT_EQ(first.texts, (std::vector<std::string>{"U01:", "/", ""}));
    ASSERT_EQ(first.macros.size(), 2u);
    EXPECT_EQ(first.macros[0].row, -1);
    EXPECT_EQ(first.macros[1].row, 0);
    EXPECT_EQ(first.sourceLine, 3);
    EXPECT_EQ(first.kind, 'U');
    const Template& second = parsed.templates[1];
    EXPECT_EQ(second.texts, (std::vector<std::string>{"B02:p=", "", ""}));
    EXPECT_EQ(second.kind, 'B');
    EXPECT_TRUE(parsed.hasBigramTemplates());
    EXPECT_EQ(second.macros[0].row, 2);
    EXPECT_EQ(second.macros[0].column, 1);
    EXPECT_EQ(second.macros[0].transform, (FieldTransform{FieldTransform::Kind::kSuffix, 3}));
    EXPECT_EQ(second.macros[1].row, 1);
    EXPECT_EQ(second.macros[1].transform.kind, FieldTransform::Kind::kLower);
    EXPECT_EQ(parsed.largestColumn(), 1);
}

TEST(FeatureTemplateTest, RejectsBadLinesNamingThem) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // expected start of the message
    };
    const std::vector<Case> cases = {
        {"empty file", "", "Template file t.txt: no template"},
        {"comments and a bare B only", "# x\nB\n", "Template file t.txt: no template"},
        {"unknown kind", "U0:%x[0,0]\nX1:%x[0,0]\n", "Template file t.txt, line 2: expected"},
        {"no colon", "U01\n", "Template file t.txt, line 1: expected"},
        {"bare U", "U\n", "Template file t.txt, line 1: expected"},
        {"inner blank", "U01:%x[0,0] %x[1,0]\n", "Template file t.txt, line 1: a template may not hold spaces"},
        {"unclosed macro", "U01:%x[0,0\n", "Template file t.txt, line 1: a \"%\" must start a macro"},
        {"other percent", "U01:50%\n", "Template file t.txt, line 1: a \"%\" must start a macro"},
        {"one number", "\nU01:%x[0]\n", "Template file t.txt, line 2: macro %x[0] needs a row and a column"},
        {"row not a number", "U01:%x[a,0]\n", "Template file t.txt, line 1: macro %x[a,0]: the row"},
        {"row too far", "U01:%x[1000001,0]\n", "Template file t.txt, line 1: macro %x[1000001,0]: the row"},
        {"negative column", "U01:%x[0,-1]\n", "Template file t.txt, line 1: macro %x[0,-1]: the column"},
        {"empty column", "U01:%x[0,]\n", "Template file t.txt, line 1: macro %x[0,]: the column"},
        {"unknown transform", "U01:%x[0,0:upper]\n", "Template file t.txt, line 1: macro %x[0,0:upper]: unknown transform \"upper\""},
        {"affix without length", "U01:%x[0,0:prefix]\n", "Template file t.txt, line 1: macro %x[0,0:prefix]: unknown"},
        {"affix of zero", "U01:%x[0,0:suffix0]\n", "Template file t.txt, line 1: macro %x[0,0:suffix0]: unknown"},
        {"affix too long", "U01:%x[0,0:suffix65]\n", "Template file t.txt, line 1: macro %x[0,0:suffix65]: unknown"},
        {"duplicate id", "U01:%x[0,0]\nU02:a\nU01:%x[1,0]\n", "Template file t.txt, line 3: the id \"U01\" is used twice (first on line 1)"},
        {"second bare B", "B\nU1:a\nB\n", "Template file t.txt, line 3: a second bare \"B\""},
    };
    for (const Case& c : cases) {
        const std::string message = errorOf(c.text);
        EXPECT_TRUE(message.starts_with(c.message)) << c.name << ": " << message;
    }
}

TEST(FeatureTemplateTest, ReadsAFileAndNamesOneItCannotOpen) {
    testing::ScratchDir dir;
    const FeatureTemplate parsed = readTemplateFile(dir.write("t.txt", "U00:%x[0,0]\r\nB\r\n"));
    EXPECT_EQ(parsed.lines, (std::vector<std::string>{"U00:%x[0,0]", "B"}));
    EXPECT_EQ(parsed.source, "Template file " + dir.file("t.txt"));
    try {
        readTemplateFile(dir.file("missing.txt"));
        // Reached only when nothing was thrown; without it a read that returned normally would
        // pass.
        FAIL();
    } catch (const ProgramExit& exit) {
        // The whole message is compared here, its closing line feed included.
        EXPECT_EQ(std::string(exit.what()), "Can not open template file " + dir.file("missing.txt") + "\n");
    }
}

}  // namespace
}  // namespace mirel
