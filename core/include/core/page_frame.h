// How a page is shown: its visible box in PDF units, its rotation in quarter
// turns clockwise and its scale (the user unit). View coordinates have their
// origin at the top left of the shown page, y growing downwards.
#pragma once

#include <cstdint>

namespace core {

struct PageFrame {
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    float scale = 1.0f;
    std::uint8_t rotation = 0;  // 0 to 3
};

struct ViewPoint {
    float x = 0;
    float y = 0;
};

// A PDF point of the page in view coordinates.
ViewPoint page_point_to_view(const PageFrame& frame, float x, float y);

}  // namespace core
