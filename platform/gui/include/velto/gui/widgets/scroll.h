// Scroll areas: a maximum height (the area shrinks to its content below
// it), a fade at an edge with more content beyond, and animated scrolling to
// an offset or to bring a rectangle into view.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

namespace velto::gui {

class Context;

struct ScrollOptions {
    float width = 0.0f;       // 0: the width left in the row
    float max_height = 0.0f;  // 0: the height left in the window
    bool fade_edges = true;
    float fade_size = 18.0f;
    ImU32 fade_color = 0;  // 0: the window background
    bool animate = true;
    std::string_view automation_id{};  // for the accessibility node
};

// Opens the area; lay out the content, then call end_scroll_area.
void begin_scroll_area(Context& ctx, std::string_view id, const ScrollOptions& options = {});
void end_scroll_area(Context& ctx);

// Requests, applied by the area of that id in its next pass (animated when
// its options say so). `y` and the rectangle are in content coordinates:
// 0 is the top of the content.
void scroll_area_to(Context& ctx, std::string_view id, float y);
void scroll_area_reveal(Context& ctx, std::string_view id, float top, float bottom);

// Inside a scroll area: calls `row(i)` only for the rows (all `row_height`
// high, spacing included) that are in view, and keeps room for the others,
// so long lists cost what their visible part costs.
void visible_rows(int count, float row_height, const std::function<void(int)>& row);

// One step of the animation: where the offset goes from `current` towards
// `target` after `dt` seconds (exponential approach, snapping when close).
float scroll_step(float current, float target, float dt);

}  // namespace velto::gui
