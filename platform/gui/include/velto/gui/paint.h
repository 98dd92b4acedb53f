// Painter helpers over ImGui's draw lists: rounded frames, shadows, dashed
// lines and paths, text placed by an anchor.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>  // ImRect

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::gui {

void fill_rounded_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding,
                       ImDrawFlags corners = ImDrawFlags_RoundCornersAll);
void stroke_rounded_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding, float thickness,
                         ImDrawFlags corners = ImDrawFlags_RoundCornersAll);

// A soft shadow as layered rounded rectangles: `layers` rings growing by
// `blur / layers` each, whose alpha adds up to the colour's alpha near the
// shape and fades to nothing at `blur` beyond it.
struct Shadow {
    ImVec2 offset{0, 2};
    float blur = 8.0f;
    int layers = 6;
    ImU32 color = IM_COL32(0, 0, 0, 60);
};
void draw_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, const Shadow& shadow);

// Dashes: `dash` drawn, `gap` skipped, starting `phase` into the pattern.
struct DashPattern {
    float dash = 4.0f;
    float gap = 4.0f;
    float phase = 0.0f;
};
struct Segment {
    ImVec2 a;
    ImVec2 b;
};
// The drawn pieces of a polyline; the pattern runs on across corners, so a
// dash may bend round one (it is then two pieces meeting at the corner).
std::vector<Segment> dash_polyline(const std::vector<ImVec2>& points, bool closed, DashPattern pattern);

void draw_dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 color, float thickness, DashPattern pattern);
void draw_dashed_path(ImDrawList* dl, const std::vector<ImVec2>& points, bool closed, ImU32 color,
                      float thickness, DashPattern pattern);
void draw_dashed_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float thickness,
                      DashPattern pattern);

// A textured triangle mesh (a page bent by a transform, a warped image).
// Positions in window pixels; every index must name a vertex. Meshes of more
// than 65535 vertices do not fit ImGui's 16-bit indices and are refused.
struct MeshVertex {
    ImVec2 pos;
    ImVec2 uv;
    ImU32 color = IM_COL32_WHITE;
};
std::expected<void, std::string> draw_textured_mesh(ImDrawList* dl, ImTextureID texture,
                                                    const std::vector<MeshVertex>& vertices,
                                                    const std::vector<unsigned>& indices);

// Where a text box sits relative to the given point.
enum class Anchor : unsigned char {
    LeftTop,
    CenterTop,
    RightTop,
    LeftCenter,
    Center,
    RightCenter,
    LeftBottom,
    CenterBottom,
    RightBottom,
};
// Top-left corner of a box of `size` placed at `at` by `anchor`.
ImVec2 anchored_origin(ImVec2 at, ImVec2 size, Anchor anchor);

// Draws one line (or several, split at line feeds) of text; returns the box
// it covers. A null font means the current font, size <= 0 its own size.
ImRect draw_text(ImDrawList* dl, ImFont* font, float size, ImVec2 at, Anchor anchor, ImU32 color,
                 std::string_view text);

}  // namespace velto::gui
