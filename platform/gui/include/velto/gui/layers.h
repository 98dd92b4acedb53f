// Layers and floating areas. The interface draws in four layers: the
// background, the middle (ordinary windows), the foreground (floating bars,
// notices) and the tooltip layer (areas that follow the pointer). A floating
// area is a borderless window with a fixed name whose rectangle is recorded
// each pass, so the next pass can keep other things clear of it.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/gui/memory.h"

namespace velto::gui {

class Context;

enum class Layer : unsigned char { Background, Middle, Foreground, Tooltip };

// A draw list for free painting in a layer (Middle: the current window's).
ImDrawList* layer_draw_list(Layer layer);

struct AreaOptions {
    Layer layer = Layer::Foreground;
    ImVec2 pos{0, 0};    // ignored for the tooltip layer, which follows the pointer
    ImVec2 pivot{0, 0};  // 0..1 of the area's size placed at `pos`
    ImVec2 pointer_offset{16, 18};
    bool interactive = true;  // false: the pointer goes through
    bool background = false;  // draw the window background and border
};

// Opens a floating area; draw its content, then call end_area.
void begin_area(Context& ctx, std::string_view name, const AreaOptions& options = {});
// Closes it and records its rectangle for this pass; returns the rectangle.
Rect end_area(Context& ctx);

// Brings the named area (or any ImGui window) in front of the others.
void bring_to_front(std::string_view name);

struct AreaRect {
    std::string name;
    Rect rect;
};
// The areas shown in the previous pass, in drawing order.
std::vector<AreaRect> previous_areas(Context& ctx);
std::optional<Rect> previous_area_rect(Context& ctx, std::string_view name);

}  // namespace velto::gui
