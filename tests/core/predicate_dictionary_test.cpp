#include "core/predicate_dictionary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirel {
namespace {

TEST(PredicateDictionary, GivesIdsInOrderOfFirstAppearanceAndKeepsEveryByte) {
    using namespace std::string_literals;
    // Lengths around the 8-byte steps of the hash and the compare, prefixes
    // of each other, NUL bytes, bytes above 0x7f and the empty text; texts
    // too long for a slot to hold their size (255 bytes and more), of one
    // length and differing in one byte, or one a prefix of the other.
    const std::string longText(300, 'x');
    std::string longTwin = longText;
    longTwin[150] = 'y';
    const std::vector<std::string> texts = {
        "w[0]=the", "w[0]=th", "w[0]=the|", "", "a\0b"s, "a\0c"s, "a", "ab",
        "pos[-1]|pos[0]=DT|NN", "\xc3\xa9t\xc3\xa9", "\xff", "1234567", "12345678", "123456789",
        "1234567890123456", "12345678901234567", "1234567890123457", "12345678901234568",
        longText, longTwin, longText.substr(0, 255), longText.substr(0, 254), longText + "x",
    };
    PredicateDictionary dictionary;
    EXPECT_EQ(dictionary.count(), 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(dictionary.find(texts[i]), -1) << i;
        EXPECT_EQ(dictionary.intern(texts[i]), static_cast<std::int32_t>(i)) << i;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto id = static_cast<std::int32_t>(i);
        EXPECT_EQ(dictionary.intern(texts[i]), id) << i;
        EXPECT_EQ(dictionary.find(texts[i]), id) << i;
        EXPECT_EQ(dictionary.text(id), texts[i]) << i;
    }
    EXPECT_EQ(dictionary.count(), static_cast<std::int32_t>(texts.size()));
    EXPECT_EQ(dictionary.find("a\0"s), -1);
    EXPECT_EQ(dictionary.find("w[0]=THE"), -1);
}

// Two texts of one size whose hashes agree in the bits a slot of the
// smallest table is placed by and checks (bits 16 to 41): only their bytes
// tell them apart. Short ones share their first word; long ones are too
// long for a slot to hold their size.
TEST(PredicateDictionary, TellsApartTextsWhoseSlotsAgree) {
    for (const std::size_t size : {std::size_t{16}, std::size_t{300}}) {
        std::unordered_map<std::uint64_t, std::string> seen;
        std::string first;
        std::string second;
        for (int i = 0; second.empty(); ++i) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08d", i);
            std::string text = std::string(size - 8, 'w') + digits;
            const auto [at, added] = seen.emplace(PredicateDictionary::hashOf(text) >> 16 & ((1ull << 26) - 1), text);
            if (!added) {
                first = at->second;
                second = text;
            }
        }
        PredicateDictionary dictionary;
        EXPECT_EQ(dictionary.intern(first), 0) << size;
        EXPECT_EQ(dictionary.find(second), -1) << size;
        const std::vector<std::string_view> both = {second, first, second};
        std::vector<std::int32_t> ids(both.size());
        dictionary.internAll(both, ids);
        EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 0, 1})) << size;
        dictionary.findAll(both, ids);
        EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 0, 1})) << size;
        EXPECT_EQ(dictionary.text(1), second) << size;
    }
}

// Many texts, with repeats, interned one by one and in batches of a line's
// size, against a hash map: the table grows many times on the way.
TEST(PredicateDictionary, AgreesWithAHashMapOverManyTextsAndBatches) {
    std::mt19937 random(7);
    PredicateDictionary dictionary;
    std::unordered_map<std::string, std::int32_t> expected;
    std::vector<std::string> seen;
    for (int line = 0; line < 20000; ++line) {
        std::vector<std::string> texts(random() % 30);
        for (std::string& text : texts) {
            if (!seen.empty() && random() % 3 == 0) {
                text = seen[random() % seen.size()];
            } else {
                text = std::to_string(random() % 200000);
                text.append(random() % 20, 'x');
            }
            seen.push_back(text);
        }
        std::vector<std::int32_t> ids(texts.size());
        if (line % 2 == 0) {
            std::vector<std::string_view> views(texts.begin(), texts.end());
            dictionary.internAll(views, ids);
        } else {
            for (std::size_t i = 0; i < texts.size(); ++i) ids[i] = dictionary.intern(texts[i]);
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto [at, added] = expected.try_emplace(texts[i], static_cast<std::int32_t>(expected.size()));
            ASSERT_EQ(ids[i], at->second) << "line " << line << ": " << texts[i] << (added ? " (new)" : "");
        }
    }
    ASSERT_EQ(dictionary.count(), static_cast<std::int32_t>(expected.size()));
    // Lookups after the table was released build it again.
    dictionary.releaseLookup();
    for (const auto& [text, id] : expected) {
        ASSERT_EQ(dictionary.find(text), id);
        ASSERT_EQ(dictionary.text(id), text);
    }
    EXPECT_EQ(dictionary.find("absent"), -1);

    // Batch lookups, far longer than one batch, with absent texts mixed in.
    std::vector<std::string_view> queries;
    std::vector<std::int32_t> wanted;
    for (const auto& [text, id] : expected) {
        queries.push_back(text);
        wanted.push_back(id);
        if (id % 7 == 0) {
            queries.push_back("absent");
            wanted.push_back(-1);
        }
    }
    std::vector<std::int32_t> found(queries.size());
    dictionary.releaseLookup();
    dictionary.findAll(queries, found);
    EXPECT_EQ(found, wanted);
    dictionary.releaseLookup();
    EXPECT_EQ(dictionary.intern(queries.front()), wanted.front());
    EXPECT_EQ(dictionary.intern("fresh"), static_cast<std::int32_t>(expected.size()));
}

}  // namespace
}  // namespace mirel
