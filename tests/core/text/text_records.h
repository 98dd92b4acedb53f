// Character records and page texts written by hand for the text tests.
#pragma once

#include <string>
#include <vector>

#include "core/text/page_text.h"

namespace text_fixture {

// One drawn character, left to right, of the given box and baseline.
inline core::TextCharRecord glyph(char32_t ch, float x0, float y0, float x1, float y1, float size = 10) {
    core::TextCharRecord r;
    r.has_origin = true;
    r.origin_x = x0;
    r.origin_y = y1;
    r.font_size = size;
    r.ch = ch;
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
    return r;
}

inline core::TextCharRecord generated(char32_t ch) {
    core::TextCharRecord r;
    r.ch = ch;
    r.generated = true;
    return r;
}

// A word of 6-unit characters starting at x on the line from y0 to y1.
inline std::vector<core::TextCharRecord> word(const std::u32string& text, float x, float y0 = 0,
                                              float y1 = 10) {
    std::vector<core::TextCharRecord> out;
    for (char32_t c : text) {
        out.push_back(glyph(c, x, y0, x + 6, y1));
        x += 6;
    }
    return out;
}

// Lines of text, each a list of words; a generated line feed between lines.
inline core::PageText page(const std::vector<std::u32string>& lines) {
    std::vector<core::TextCharRecord> records;
    float y = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (l > 0) records.push_back(generated(U'\n'));
        auto w = word(lines[l], 0, y, y + 10);
        records.insert(records.end(), w.begin(), w.end());
        y += 20;
    }
    return core::build_text_lines(0, 600, 800, {}, records);
}

}  // namespace text_fixture
