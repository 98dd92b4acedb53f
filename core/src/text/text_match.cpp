#include "core/text/text_match.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace core {
namespace {

bool is_dropped(char32_t c) {
    if (c == 0xFFFD || c == 0xFFFE || c == 0xFFFF || c == 0xAD) return true;
    if (c < 0x20) return c != 0x02 && c != U'\t' && c != U'\n' && c != U'\r';
    return c >= 0x7F && c <= 0x9F;
}

bool is_space(char32_t c) {
    switch (c) {
        case U'\t':
        case U'\n':
        case U'\r':
        case U' ':
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_letter(char32_t c) {
    return (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) ||
           (c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
}

// A hyphen at the end of a line whose word goes on at the start of the next.
bool is_line_end_hyphen(const std::vector<PageTextChar>& chars, std::size_t i) {
    if (i == 0) return false;
    const PageTextChar& before = chars[i - 1];
    if (!is_letter(before.ch) || before.line != chars[i].line) return false;
    for (std::size_t k = i + 1; k < chars.size(); ++k) {
        if (is_space(chars[k].ch)) continue;
        return is_letter(chars[k].ch) && chars[k].line != chars[i].line;
    }
    return false;
}

bool box_usable(const PageTextChar& c) {
    return c.x0 < c.x1 && c.y0 < c.y1;
}

}  // namespace

SearchableText searchable_page_text(const std::vector<PageTextChar>& chars, SearchOptions options) {
    SearchableText out;
    out.text.reserve(chars.size());
    out.source.reserve(chars.size());
    std::uint64_t previous_line = 0;
    bool seen = false;
    bool join = false;
    auto add_space = [&](std::uint64_t index) {
        if (!join && !out.text.empty() && out.text.back() != U' ') {
            out.text.push_back(U' ');
            out.source.push_back(index);
        }
        seen = true;
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const PageTextChar& c = chars[i];
        if (is_dropped(c.ch)) continue;
        if (is_space(c.ch)) {
            add_space(i);
        } else {
            if (seen && c.line != previous_line) add_space(i);
            if (c.ch == 0x02) {
                join = true;
                seen = true;
            } else if ((c.ch == U'-' || c.ch == 0x2010) && is_line_end_hyphen(chars, i)) {
                join = true;
                seen = true;
            } else {
                normalize_search_char(c.ch, options, out.text);
                out.source.resize(out.text.size(), i);
                seen = true;
                join = false;
            }
        }
        previous_line = c.line;
    }
    return out;
}

std::vector<CharRange> find_text_matches(const std::vector<PageTextChar>& chars, const SearchQuery& query) {
    std::vector<CharRange> matches;
    const std::vector<char32_t>& q = query.form;
    const std::size_t n = q.size();
    if (n == 0) return matches;
    const SearchableText page = searchable_page_text(chars, query.options);
    const std::vector<char32_t>& t = page.text;
    const bool whole_words = query.extra_option != 0;
    const bool check_start = whole_words && is_word_char_at(q, 0);
    const bool check_end = whole_words && is_word_char_at(q, n - 1);
    for (std::size_t j = 0; j + n <= t.size();) {
        if (std::equal(q.begin(), q.end(), t.begin() + static_cast<std::ptrdiff_t>(j)) &&
            !(check_start && j > 0 && is_word_char_at(t, j - 1)) &&
            !(check_end && is_word_char_at(t, j + n))) {
            matches.push_back({page.source[j], page.source[j + n - 1] + 1});
            j += n;
        } else {
            ++j;
        }
    }
    return matches;
}

std::vector<TextRect> char_range_rects(const PageText& text, std::uint64_t start, std::uint64_t end) {
    std::vector<TextRect> rects;
    const std::uint64_t k = text.chars.size();
    const std::uint64_t e = std::min(end, k);
    if (start >= e) return rects;
    const std::uint64_t first_line = text.chars[start].line;
    const std::uint64_t last_line = text.chars[e - 1].line;
    for (std::uint64_t l = first_line; l <= last_line && l < text.lines.size(); ++l) {
        const PageTextLine& line = text.lines[l];
        bool any = false;
        TextRect r;
        for (std::uint64_t i = std::max(line.start, start); i < std::min(line.end, e); ++i) {
            const PageTextChar& c = text.chars[i];
            if (c.ch == U'\n' || c.ch == U'\r' || !box_usable(c)) continue;
            if (!any) {
                r = {c.x0, c.y0, c.x1, c.y1};
                any = true;
            } else {
                // fmin/fmax pass over a NaN bound.
                r.x0 = std::fmin(r.x0, c.x0), r.y0 = std::fmin(r.y0, c.y0);
                r.x1 = std::fmax(r.x1, c.x1), r.y1 = std::fmax(r.y1, c.y1);
            }
        }
        if (any) rects.push_back(r);
    }
    return rects;
}

}  // namespace core
