#include "core/text/text_match.h"

#include <gtest/gtest.h>

#include "text_records.h"

using namespace core;
using text_fixture::page;

namespace {

constexpr SearchOptions kWholeWords = 1u << 16;

std::vector<CharRange> find(const std::vector<std::u32string>& lines, const char* query,
                            SearchOptions options = 0) {
    return find_text_matches(page(lines).chars, search_query_from_text(query, options));
}

}  // namespace

TEST(TextMatches, Cases) {
    struct Case {
        const char* what;
        std::vector<std::u32string> lines;
        const char* query;
        SearchOptions options;
        std::vector<CharRange> expected;
    };
    const Case cases[] = {
        // "co-", line feed (index 3), "operation" from index 4.
        {"hyphenated at a line end", {U"co-", U"operation"}, "cooperation", 0, {{0, 13}}},
        {"hyphen inside a line", {U"co-operation"}, "cooperation", 0, {}},
        {"hyphen inside a line, asked", {U"co-operation"}, "co-operation", 0, {{0, 12}}},
        {"words on consecutive lines", {U"end", U"start"}, "end start", 0, {{0, 9}}},
        {"a run of spaces", {U"a   b"}, "a b", 0, {{0, 5}}},
        {"accents folded", {U"\u00e9t\u00e9"}, "ete", 0, {{0, 3}}},
        {"accents kept", {U"\u00e9t\u00e9"}, "ete", kMatchDiacritics, {}},
        {"ligature", {U"\uFB01n"}, "fin", 0, {{0, 2}}},
        {"sharp s", {U"Stra\u00dfe"}, "strasse", 0, {{0, 6}}},
        {"case kept", {U"Word"}, "word", kMatchCase, {}},
        {"whole word inside another", {U"party"}, "art", kWholeWords, {}},
        {"apostrophe joins a word", {U"l'art"}, "art", kWholeWords, {}},
        {"whole word", {U"an art"}, "art", kWholeWords, {{3, 6}}},
        {"query ending in a non-word character", {U"C++17"}, "C++", kWholeWords, {{0, 3}}},
        {"no overlap", {U"aaaa"}, "aa", 0, {{0, 2}, {2, 4}}},
        {"empty query", {U"abc"}, "  ", 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find(c.lines, c.query, c.options), c.expected) << c.what;
}

TEST(CharRangeRects, OneRectanglePerLineAsWideAsTheSelection) {
    const PageText text = page({U"abcd", U"efgh", U"ijkl"});
    // "cd" + feed + "efgh" + feed + "ij": characters 2 to 11 (exclusive 12).
    const std::vector<TextRect> rects = char_range_rects(text, 2, 12);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], (TextRect{12, 0, 24, 10}));
    EXPECT_EQ(rects[1], (TextRect{0, 20, 24, 30}));
    EXPECT_EQ(rects[2], (TextRect{0, 40, 12, 50}));
    EXPECT_TRUE(char_range_rects(text, 4, 5).empty());  // the line feed alone
    EXPECT_TRUE(char_range_rects(text, 9, 3).empty());
    EXPECT_EQ(char_range_rects(text, 12, 99).size(), 1u);
}
