#include "core/predicate_dictionary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirel {
namespace {

TEST(PredicateDictionary, GivesIdsInOrderOfFirstAppearanceAndKeepsEveryByte) {
    using namespace std::string_literals;
    // Lengths around the 8-byte steps of the hash, prefixes of each other,
    // NUL bytes, bytes above 0x7f and the empty text.
    const std::vector<std::string> texts = {
        "w[0]=the", "w[0]=th", "w[0]=the|", "", "a\0b"s, "a\0c"s, "a", "ab",
        "pos[-1]|pos[0]=DT|NN", "\xc3\xa9t\xc3\xa9", "\xff", "1234567", "12345678", "123456789",
        "1234567890123456", "12345678901234567",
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
