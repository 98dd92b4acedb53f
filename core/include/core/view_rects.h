// What the user drew on the shown page, back in the page's PDF space: the
// inverse of the page frame's mapping to view coordinates.
#pragma once

#include <array>

#include "core/page_frame.h"

namespace core {

// The rectangle (x-min, y-min, x-max, y-max) in PDF units spanned by two view
// points. A coordinate of the second point that is not a number takes the
// first point's on that axis.
std::array<float, 4> view_rect_to_page(const PageFrame& frame, ViewPoint a, ViewPoint b);

}  // namespace core
