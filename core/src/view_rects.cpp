#include "core/view_rects.h"

#include <algorithm>
#include <cmath>

namespace core {
namespace {

ViewPoint to_page(const PageFrame& f, ViewPoint p) {
    const float u = p.x / f.scale;
    const float v = p.y / f.scale;
    switch (f.rotation) {
        case 0:
            return {f.left + u, f.top - v};
        case 1:
            return {f.left + v, f.bottom + u};
        case 2:
            return {f.right - u, f.bottom + v};
        default:
            return {f.right - v, f.top - u};
    }
}

}  // namespace

std::array<float, 4> view_rect_to_page(const PageFrame& frame, ViewPoint a, ViewPoint b) {
    const ViewPoint p = to_page(frame, a);
    ViewPoint q = to_page(frame, b);
    if (std::isnan(q.x)) q.x = p.x;
    if (std::isnan(q.y)) q.y = p.y;
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

}  // namespace core
