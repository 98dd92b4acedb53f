#include "core/text/page_text.h"

#include <gtest/gtest.h>

#include "text_records.h"

using namespace core;
using text_fixture::generated;
using text_fixture::glyph;
using text_fixture::word;

namespace {

std::string text_of(const std::vector<TextCharRecord>& records, bool skip_hidden = false) {
    const PageText page = build_text_lines(0, 600, 800, {}, records);
    return page_text_of_char_range(page.chars, 0, page.chars.size(), skip_hidden);
}

std::string text_of_range_helper(const std::vector<TextCharRecord>& records, std::uint64_t start,
                                 std::uint64_t end, bool skip_hidden) {
    const PageText page = build_text_lines(0, 600, 800, {}, records);
    return page_text_of_char_range(page.chars, start, end, skip_hidden);
}

std::vector<TextCharRecord> two_words() {
    auto first = word(U"ab", 0);
    auto second = word(U"cd", 14);
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

TEST(WordGaps, BlankObjectBetweenWordsGivesOneSpace) {
    struct Case {
        const char* what;
        std::vector<ViewPoint> blanks;
        const char* expected;
    };
    // The blank sits after "b" (origin 6) and before "c" (origin 14); the
    // baseline is y = 10 and the font size 10.
    const Case cases[] = {
        {"blank between the words", {{12, 10}}, "ab cd"},
        {"no blank object", {}, "abcd"},
        {"blank too far from the baseline", {{12, 11.5f}}, "abcd"},
        {"blank too close to the next character", {{13.8f, 10}}, "abcd"},
        {"blank between the first two letters", {{3, 10}}, "a bcd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of(insert_word_gap_spaces(two_words(), c.blanks)), c.expected) << c.what;
    }
}

TEST(WordGaps, NoSpaceAcrossDirectionsOrNextToWhiteSpace) {
    auto turned = two_words();
    turned[2].direction = 1;
    EXPECT_EQ(insert_word_gap_spaces(turned, {{12, 10}}).size(), 4u);
    auto spaced = two_words();
    spaced[1].ch = U' ';
    EXPECT_EQ(insert_word_gap_spaces(spaced, {{12, 10}}).size(), 4u);
    auto inserted = insert_word_gap_spaces(two_words(), {{12, 10}});
    ASSERT_EQ(inserted.size(), 5u);
    EXPECT_TRUE(inserted[2].generated);
    EXPECT_FALSE(inserted[2].has_origin);
}

TEST(TextLines, GeneratedSpaceInsideAnExponentIsDropped) {
    // "x" then a raised "2" touching it (baseline 4 units higher).
    auto exponent = [](float gap) {
        std::vector<TextCharRecord> r{glyph(U'x', 0, 0, 6, 10), generated(U' '),
                                      glyph(U'2', 6 + gap, -2, 10 + gap, 6, 6)};
        r[2].origin_y = 6;
        return r;
    };
    EXPECT_EQ(text_of(exponent(0.1f)), "x2");
    EXPECT_EQ(text_of(exponent(2.0f)), "x 2");
}

TEST(TextLines, LinesFollowTheOverlapOfBoxes) {
    auto two = [](float second_top) {
        return std::vector<TextCharRecord>{glyph(U'a', 0, 0, 6, 10),
                                           glyph(U'b', 6, second_top, 12, second_top + 10)};
    };
    EXPECT_EQ(build_text_lines(0, 1, 1, {}, two(7)).lines.size(), 2u);  // 30 % overlap
    EXPECT_EQ(build_text_lines(0, 1, 1, {}, two(5)).lines.size(), 1u);  // 50 % overlap
    const PageText page = build_text_lines(0, 1, 1, {}, two(5));
    EXPECT_EQ(page.lines[0].x1, 12);
    EXPECT_EQ(page.lines[0].y1, 15);

    std::vector<TextCharRecord> after_feed{glyph(U'a', 0, 0, 6, 10), generated(U'\n'),
                                           glyph(U'b', 6, 0, 12, 10)};
    const PageText fed = build_text_lines(0, 1, 1, {}, after_feed);
    ASSERT_EQ(fed.lines.size(), 2u);
    EXPECT_EQ(fed.chars[1].line, 0u);
    EXPECT_EQ(fed.chars[2].line, 1u);
}

TEST(TextLines, GeneratedCharactersTakeTheHiddenStateBeforeThem) {
    auto records = word(U"ab", 0);
    records[1].hidden = true;
    records.push_back(generated(U' '));
    const PageText page = build_text_lines(0, 1, 1, {}, records);
    EXPECT_TRUE(page.chars[2].hidden);
}

TEST(TextOfRange, Cases) {
    struct Case {
        const char* what;
        std::vector<TextCharRecord> records;
        std::uint64_t start, end;
        bool skip_hidden;
        const char* expected;
    };
    auto two_lines = [] {
        auto r = word(U"ab  ", 0);
        r.push_back(generated(U'\n'));
        auto second = word(U"cd", 0, 20, 30);
        r.insert(r.end(), second.begin(), second.end());
        return r;
    };
    auto hidden_tail = [] {
        auto r = word(U"ab xy", 0);
        r[3].hidden = r[4].hidden = true;
        return r;
    };
    auto hyphenated = [] {
        auto r = word(U"co", 0);
        r.push_back(glyph(0x0002, 12, 0, 16, 10));
        r.push_back(generated(U'\r'));
        r.push_back(generated(U'\n'));
        auto next = word(U"op", 0, 20, 30);
        r.insert(r.end(), next.begin(), next.end());
        return r;
    };
    const Case cases[] = {
        {"start past end", word(U"abc", 0), 2, 1, false, ""},
        {"both past the list", word(U"abc", 0), 7, 9, false, ""},
        {"trailing spaces of a line", two_lines(), 0, 100, false, "ab\ncd"},
        {"a range ending in a space keeps it", word(U"ab ", 0), 0, 3, false, "ab "},
        {"hidden characters after the space", hidden_tail(), 0, 5, true, "ab"},
        {"hidden characters shown", hidden_tail(), 0, 5, false, "ab xy"},
        {"line-end hyphen mark", hyphenated(), 0, 100, false, "co-\nop"},
        {"replacement and control characters",
         word(U"a\uFFFD\x01"
              U"b",
              0),
         0, 4, false, "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of_range_helper(c.records, c.start, c.end, c.skip_hidden), c.expected) << c.what;
    }
}
