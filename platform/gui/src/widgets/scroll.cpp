#include "velto/gui/widgets/scroll.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "velto/gui/a11y.h"
#include "velto/gui/frame.h"

namespace velto::gui {

namespace {

struct ScrollMemory {
    float content_height = -1.0f;  // measured in the previous pass
    std::optional<float> target;
    std::optional<std::pair<float, float>> reveal;
};

struct OpenScroll {
    ImGuiID id;
    ScrollOptions options;
};

const Id kOpenId = 0x73636c31u;

ImGuiID area_id(std::string_view id) {
    std::string s(id);
    return ImHashStr(s.c_str(), 0, ImHashStr("velto.scroll"));
}

constexpr float kSpeed = 14.0f;  // 1/s: about 95 % of the way in 0.2 s

}  // namespace

float scroll_step(float current, float target, float dt) {
    float gap = target - current;
    float step = gap * (1.0f - std::exp(-kSpeed * std::max(dt, 0.0f)));
    // ImGui keeps whole-pixel offsets: move at least a pixel so the last
    // few pixels are not rounded away for ever.
    if (dt > 0.0f && std::fabs(step) < 1.0f) step = std::copysign(std::min(1.0f, std::fabs(gap)), gap);
    float next = current + step;
    return std::fabs(target - next) < 0.5f ? target : next;
}

void visible_rows(int count, float row_height, const std::function<void(int)>& row) {
    if (count <= 0) return;
    ImGuiListClipper clipper;
    clipper.Begin(count, row_height > 0.0f ? row_height : -1.0f);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(i);
    clipper.End();
}

void scroll_area_to(Context& ctx, std::string_view id, float y) {
    ScrollMemory& m = ctx.memory().temp_or_insert<ScrollMemory>(area_id(id));
    m.target = std::max(0.0f, y);
    m.reveal.reset();
}

void scroll_area_reveal(Context& ctx, std::string_view id, float top, float bottom) {
    ScrollMemory& m = ctx.memory().temp_or_insert<ScrollMemory>(area_id(id));
    m.reveal = std::pair{top, std::max(top, bottom)};
}

void begin_scroll_area(Context& ctx, std::string_view id_text, const ScrollOptions& o) {
    ImGuiID id = area_id(id_text);
    ScrollMemory& m = ctx.memory().temp_or_insert<ScrollMemory>(id);
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float height = o.max_height > 0.0f ? o.max_height : avail.y;
    if (o.max_height > 0.0f && m.content_height >= 0.0f) height = std::min(height, m.content_height);
    ImGui::BeginChild(id, {o.width > 0.0f ? o.width : 0.0f, std::max(1.0f, height)}, false);
    A11yNode node;
    node.id = id;
    node.role = Role::ScrollArea;
    node.automation_id = std::string(o.automation_id);
    ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    node.x = pos.x;
    node.y = pos.y;
    node.width = size.x;
    node.height = size.y;
    ctx.a11y().add(std::move(node));
    ctx.a11y().push_parent(id);
    ctx.memory().temp_or_insert<std::vector<OpenScroll>>(kOpenId).push_back({id, o});

    // Requests: a rectangle to reveal becomes a target offset.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    float view = w->InnerRect.GetHeight();
    float y = ImGui::GetScrollY();
    if (m.reveal) {
        auto [top, bottom] = *m.reveal;
        if (top < y)
            m.target = top;
        else if (bottom > y + view)
            m.target = std::min(top, bottom - view);
        m.reveal.reset();
    }
    if (m.target) {
        float target = std::clamp(*m.target, 0.0f, std::max(0.0f, ImGui::GetScrollMaxY()));
        float next = o.animate ? scroll_step(y, target, ImGui::GetIO().DeltaTime) : target;
        ImGui::SetScrollY(next);
        if (next == target)
            m.target.reset();
        else
            ctx.request_repaint_after(std::chrono::milliseconds(16));
    }
}

void end_scroll_area(Context& ctx) {
    auto& open = ctx.memory().temp_or_insert<std::vector<OpenScroll>>(kOpenId);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (!open.empty()) {
        OpenScroll s = open.back();
        open.pop_back();
        ScrollMemory& m = ctx.memory().temp_or_insert<ScrollMemory>(s.id);
        // What this pass laid out (ContentSize still holds the previous pass).
        float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + w->WindowPadding.y * 2.0f;
        if (content != m.content_height && s.options.max_height > 0.0f) ctx.request_repaint();
        m.content_height = content;
        if (s.options.fade_edges) {
            ImU32 solid = s.options.fade_color ? s.options.fade_color : ImGui::GetColorU32(ImGuiCol_WindowBg);
            ImU32 clear = solid & ~IM_COL32_A_MASK;
            ImRect r = w->InnerRect;
            float f = std::min(s.options.fade_size, r.GetHeight() * 0.25f);
            ImDrawList* dl = w->DrawList;
            if (ImGui::GetScrollY() > 0.0f)
                dl->AddRectFilledMultiColor(r.Min, {r.Max.x, r.Min.y + f}, solid, solid, clear, clear);
            if (ImGui::GetScrollY() < ImGui::GetScrollMaxY())
                dl->AddRectFilledMultiColor({r.Min.x, r.Max.y - f}, r.Max, clear, clear, solid, solid);
        }
    }
    ImGui::EndChild();
    ctx.a11y().pop_parent();
}

}  // namespace velto::gui
