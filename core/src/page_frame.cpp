#include "core/page_frame.h"

namespace core {

ViewPoint page_point_to_view(const PageFrame& f, float x, float y) {
    const float s = f.scale;
    switch (f.rotation & 3) {
        case 1:
            return {(y - f.bottom) * s, (x - f.left) * s};
        case 2:
            return {(f.right - x) * s, (y - f.bottom) * s};
        case 3:
            return {(f.top - y) * s, (f.right - x) * s};
        default:
            return {(x - f.left) * s, (f.top - y) * s};
    }
}

}  // namespace core
