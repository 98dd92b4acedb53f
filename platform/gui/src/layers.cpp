#include "velto/gui/layers.h"

#include <imgui_internal.h>

#include "velto/gui/frame.h"

namespace velto::gui {

namespace {

struct AreaRegistry {
    int frame = -1;
    std::vector<AreaRect> previous;
    std::vector<AreaRect> current;
    std::vector<std::string> open;
};

const Id kRegistryId = 0x6c617931u;

AreaRegistry& registry(Context& ctx) {
    AreaRegistry& r = ctx.memory().temp_or_insert<AreaRegistry>(kRegistryId);
    int frame = ImGui::GetFrameCount();
    if (r.frame != frame) {
        r.previous = std::move(r.current);
        r.current.clear();
        r.open.clear();
        r.frame = frame;
    }
    return r;
}

}  // namespace

ImDrawList* layer_draw_list(Layer layer) {
    switch (layer) {
        case Layer::Background:
            return ImGui::GetBackgroundDrawList();
        case Layer::Middle:
            return ImGui::GetWindowDrawList();
        case Layer::Foreground:
        case Layer::Tooltip:
            return ImGui::GetForegroundDrawList();
    }
    return ImGui::GetForegroundDrawList();
}

void begin_area(Context& ctx, std::string_view name_text, const AreaOptions& o) {
    AreaRegistry& r = registry(ctx);
    std::string name(name_text);
    r.open.push_back(name);
    ImVec2 pos = o.pos;
    if (o.layer == Layer::Tooltip) {
        ImVec2 mouse = ImGui::GetIO().MousePos;
        pos = {mouse.x + o.pointer_offset.x, mouse.y + o.pointer_offset.y};
    }
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, o.layer == Layer::Tooltip ? ImVec2{0, 0} : o.pivot);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (!o.background) flags |= ImGuiWindowFlags_NoBackground;
    if (!o.interactive || o.layer == Layer::Tooltip) flags |= ImGuiWindowFlags_NoInputs;
    if (o.layer == Layer::Background) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (o.layer == Layer::Background)
        ImGui::BringWindowToDisplayBack(window);
    else if (o.layer == Layer::Foreground || o.layer == Layer::Tooltip)
        ImGui::BringWindowToDisplayFront(window);
}

Rect end_area(Context& ctx) {
    AreaRegistry& r = registry(ctx);
    ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ImGui::End();
    Rect rect{{pos.x, pos.y}, {pos.x + size.x, pos.y + size.y}};
    if (!r.open.empty()) {
        r.current.push_back({r.open.back(), rect});
        r.open.pop_back();
    }
    return rect;
}

void bring_to_front(std::string_view name) {
    std::string n(name);
    if (ImGuiWindow* w = ImGui::FindWindowByName(n.c_str())) ImGui::BringWindowToDisplayFront(w);
}

std::vector<AreaRect> previous_areas(Context& ctx) {
    return registry(ctx).previous;
}

std::optional<Rect> previous_area_rect(Context& ctx, std::string_view name) {
    for (const auto& a : registry(ctx).previous)
        if (a.name == name) return a.rect;
    return std::nullopt;
}

}  // namespace velto::gui
