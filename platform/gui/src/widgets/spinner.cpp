#include "velto/gui/widgets/spinner.h"

#include <chrono>
#include <cmath>
#include <numbers>

#include "velto/gui/frame.h"

namespace velto::gui {

void paint_spinner(ImDrawList* dl, ImVec2 center, float radius, float thickness, ImU32 color, double t) {
    constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
    float turn = static_cast<float>(std::fmod(t, 1.0)) * kTau;
    // The arc breathes between a quarter and three quarters of a turn.
    float span = kTau * (0.25f + 0.25f * (1.0f + std::sin(static_cast<float>(t) * 2.0f)));
    dl->PathClear();
    dl->PathArcTo(center, radius - thickness * 0.5f, turn, turn + span, 32);
    dl->PathStroke(color, 0, thickness);
}

void spinner(Context& ctx, float radius, float thickness, ImU32 color) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy({radius * 2, radius * 2});
    if (!ImGui::IsItemVisible()) return;
    if (color == 0) color = ImGui::GetColorU32(ImGuiCol_Text);
    paint_spinner(ImGui::GetWindowDrawList(), {pos.x + radius, pos.y + radius}, radius, thickness, color,
                  ImGui::GetTime());
    ctx.request_repaint_after(std::chrono::milliseconds(16));
}

}  // namespace velto::gui
