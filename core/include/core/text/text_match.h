// Finding a query in a page's text, tolerant of how PDF text is laid out
// (line breaks, hyphenation, spacing, case, accents, ligatures), and the
// rectangles that show a range of characters, one per line.
#pragma once

#include <cstdint>
#include <vector>

#include "core/search_form.h"
#include "core/text/page_text.h"

namespace core {

// Characters [start, end) of a page's `chars`.
struct CharRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const CharRange&, const CharRange&) = default;
};

struct TextRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    friend bool operator==(const TextRect&, const TextRect&) = default;
};

// The page's text in search form, each code point with the character it
// came from.
struct SearchableText {
    std::vector<char32_t> text;
    std::vector<std::uint64_t> source;
};
SearchableText searchable_page_text(const std::vector<PageTextChar>& chars, SearchOptions options);

// Every match of the query's search form, in page order, not overlapping.
// Whole words are asked by the query's extra option byte (non-zero).
std::vector<CharRange> find_text_matches(const std::vector<PageTextChar>& chars, const SearchQuery& query);

// One rectangle per line the range crosses, made of the boxes of its
// characters on that line; a line with no boxed character gives none.
std::vector<TextRect> char_range_rects(const PageText& text, std::uint64_t start, std::uint64_t end);

}  // namespace core
