#include "core/text/quads.h"

#include <algorithm>
#include <cmath>

namespace core {
namespace {

bool boxed(const PageTextChar& c) {
    return c.x0 < c.x1 && c.y0 < c.y1;
}
bool visible(char32_t c) {
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

// From the first to the last drawn, boxed character of the whole line.
int line_direction(const PageText& text, const PageTextLine& line) {
    const PageTextChar* first = nullptr;
    const PageTextChar* last = nullptr;
    for (std::uint64_t i = line.start; i < line.end && i < text.chars.size(); ++i) {
        const PageTextChar& c = text.chars[i];
        if (!boxed(c) || c.generated) continue;
        if (!first) first = &c;
        last = &c;
    }
    if (!first) return 0;
    const float dx = (last->x0 + last->x1) / 2 - (first->x0 + first->x1) / 2;
    const float dy = (last->y0 + last->y1) / 2 - (first->y0 + first->y1) / 2;
    if (std::fabs(dx) >= std::fabs(dy)) return dx >= 0 ? 0 : 2;
    return dy >= 0 ? 1 : 3;
}

}  // namespace

std::vector<TextQuad> text_range_quads(const PageText& text, std::uint64_t start, std::uint64_t end) {
    std::vector<TextQuad> quads;
    end = std::min<std::uint64_t>(end, text.chars.size());
    if (start >= end) return quads;
    const std::uint64_t first_line = text.chars[start].line;
    const std::uint64_t last_line = text.chars[end - 1].line;
    for (std::uint64_t l = first_line; l <= last_line && l < text.lines.size(); ++l) {
        const PageTextLine& line = text.lines[l];
        bool any = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (std::uint64_t i = std::max(line.start, start); i < std::min(line.end, end); ++i) {
            const PageTextChar& c = text.chars[i];
            if (!boxed(c) || !visible(c.ch)) continue;
            if (!any) {
                x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
                any = true;
            } else {
                x0 = std::min(x0, c.x0), y0 = std::min(y0, c.y0);
                x1 = std::max(x1, c.x1), y1 = std::max(y1, c.y1);
            }
        }
        if (!any) continue;
        const ViewPoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        const int v = line_direction(text, line);
        quads.push_back({corners[v], corners[(v + 1) % 4], corners[(v + 3) % 4], corners[(v + 2) % 4]});
    }
    return quads;
}

}  // namespace core
