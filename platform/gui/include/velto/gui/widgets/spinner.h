// A busy indicator: an arc turning once a second.
#pragma once

#include <imgui.h>

namespace velto::gui {

class Context;

// Takes a square of 2 × radius in the layout; keeps frames coming while shown.
void spinner(Context& ctx, float radius, float thickness = 2.5f, ImU32 color = 0);
// Paints the arc at `center` at time `t` (seconds) without taking layout space.
void paint_spinner(ImDrawList* dl, ImVec2 center, float radius, float thickness, ImU32 color, double t);

}  // namespace velto::gui
