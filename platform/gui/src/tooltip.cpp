#include "velto/gui/tooltip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <string>

#include "velto/gui/a11y.h"
#include "velto/gui/frame.h"

namespace velto::gui {

namespace {

struct HoverStart {
    double since = 0.0;
    int last_frame = -1;  // ImGui frame in which the widget was last hovered
};

// The widget's id, or for widgets without one (plain text) an id from the
// tooltip text and the widget's place.
ImGuiID tooltip_id(std::string_view salt) {
    ImGuiID id = ImGui::GetItemID();
    if (id != 0) return ImHashStr("##tooltip", 0, id);
    ImVec2 min = ImGui::GetItemRectMin();
    std::string key = std::string(salt) + "@" + std::to_string(std::lround(min.x)) + "," +
                      std::to_string(std::lround(min.y));
    return ImGui::GetID(key.c_str());
}

}  // namespace

bool hover_delay_elapsed(Context& ctx, unsigned id, bool hovered, float delay) {
    Memory& memory = ctx.memory();
    if (!hovered) {
        memory.remove_temp(id);
        return false;
    }
    int frame = ImGui::GetFrameCount();
    double now = ImGui::GetTime();
    HoverStart& h = memory.temp_or_insert<HoverStart>(id);
    // A hover that was broken (the widget not hovered, or not even drawn,
    // in the previous pass) starts again.
    if (h.last_frame < 0 || h.last_frame < frame - 1) h.since = now;
    h.last_frame = frame;
    double waited = now - h.since;
    if (waited >= delay) return true;
    auto left = std::chrono::milliseconds(static_cast<long long>(std::ceil((delay - waited) * 1000.0)));
    ctx.request_repaint_after(left);
    return false;
}

bool item_tooltip_with(Context& ctx, const std::function<void()>& content, float delay) {
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGuiID id = tooltip_id("##with");
    if (!hover_delay_elapsed(ctx, id, hovered, delay)) return false;
    ImGui::BeginTooltip();
    content();
    ImGui::EndTooltip();
    return true;
}

bool item_tooltip(Context& ctx, std::string_view text, float delay) {
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (text.empty()) return false;
    // Screen readers get the tooltip as the widget's description.
    if (ImGuiID item = ImGui::GetItemID())
        if (A11yNode* node = ctx.a11y().find(item); node && node->description.empty())
            node->description = std::string(text);
    ImGuiID id = tooltip_id(text);
    if (!hover_delay_elapsed(ctx, id, hovered, delay)) return false;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    return true;
}

}  // namespace velto::gui
