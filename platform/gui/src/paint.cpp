#include "velto/gui/paint.h"

#include <algorithm>
#include <cmath>

namespace velto::gui {

namespace {

// A pattern over a very long path would make millions of pieces; beyond this
// the rest of the path is left undrawn rather than eating memory.
constexpr std::size_t kMaxDashPieces = 1 << 16;

ImVec2 lerp(ImVec2 a, ImVec2 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

void fill_rounded_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding,
                       ImDrawFlags corners) {
    dl->AddRectFilled(min, max, color, rounding, corners);
}

void stroke_rounded_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float rounding, float thickness,
                         ImDrawFlags corners) {
    // ImGui strokes centred on the edge; inset by half so the stroke stays
    // inside the rectangle like the filled shape.
    float h = thickness * 0.5f;
    dl->AddRect({min.x + h, min.y + h}, {max.x - h, max.y - h}, color, std::max(0.0f, rounding - h), corners,
                thickness);
}

void draw_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, const Shadow& s) {
    int layers = std::max(1, s.layers);
    int alpha = static_cast<int>((s.color >> IM_COL32_A_SHIFT) & 0xFF);
    if (alpha == 0) return;
    ImU32 rgb = s.color & ~IM_COL32_A_MASK;
    for (int i = layers - 1; i >= 0; --i) {
        float grow = s.blur * static_cast<float>(i + 1) / static_cast<float>(layers);
        // Each layer holds 1/n of the alpha; the rounding error goes to the innermost.
        int a = alpha / layers + (i == 0 ? alpha % layers : 0);
        if (a == 0) continue;
        ImVec2 lo{min.x + s.offset.x - grow, min.y + s.offset.y - grow};
        ImVec2 hi{max.x + s.offset.x + grow, max.y + s.offset.y + grow};
        dl->AddRectFilled(lo, hi, rgb | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT), rounding + grow);
    }
}

std::vector<Segment> dash_polyline(const std::vector<ImVec2>& points, bool closed, DashPattern p) {
    std::vector<Segment> out;
    if (points.size() < 2) return out;
    bool finite = std::isfinite(p.dash) && std::isfinite(p.gap) && std::isfinite(p.phase);
    std::size_t n = points.size();
    std::size_t edges = closed ? n : n - 1;
    if (!finite || p.dash <= 0.0f) return out;
    if (p.gap <= 0.0f) {  // no gaps: the plain polyline
        for (std::size_t i = 0; i < edges; ++i) out.push_back({points[i], points[(i + 1) % n]});
        return out;
    }
    float period = p.dash + p.gap;
    float pos = std::fmod(p.phase, period);  // position inside the pattern
    if (pos < 0) pos += period;
    for (std::size_t i = 0; i < edges && out.size() < kMaxDashPieces; ++i) {
        ImVec2 a = points[i], b = points[(i + 1) % n];
        float len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0.0f)) continue;
        float t = 0.0f;  // distance walked along this edge
        while (t < len && out.size() < kMaxDashPieces) {
            bool drawing = pos < p.dash;
            float left_in_state = drawing ? p.dash - pos : period - pos;
            float step = std::min(left_in_state, len - t);
            if (drawing) out.push_back({lerp(a, b, t / len), lerp(a, b, (t + step) / len)});
            t += step;
            pos += step;
            if (pos >= period) pos -= period;
        }
    }
    return out;
}

void draw_dashed_path(ImDrawList* dl, const std::vector<ImVec2>& points, bool closed, ImU32 color,
                      float thickness, DashPattern pattern) {
    for (const Segment& s : dash_polyline(points, closed, pattern)) dl->AddLine(s.a, s.b, color, thickness);
}

void draw_dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 color, float thickness, DashPattern pattern) {
    draw_dashed_path(dl, {a, b}, false, color, thickness, pattern);
}

void draw_dashed_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color, float thickness,
                      DashPattern pattern) {
    draw_dashed_path(dl, {min, {max.x, min.y}, max, {min.x, max.y}}, true, color, thickness, pattern);
}

std::expected<void, std::string> draw_textured_mesh(ImDrawList* dl, ImTextureID texture,
                                                    const std::vector<MeshVertex>& vertices,
                                                    const std::vector<unsigned>& indices) {
    if (vertices.size() > 0xFFFF) return std::unexpected("mesh has more vertices than 16-bit indices reach");
    if (indices.size() % 3 != 0) return std::unexpected("mesh indices do not make whole triangles");
    for (unsigned i : indices)
        if (i >= vertices.size()) return std::unexpected("mesh index names no vertex");
    if (indices.empty()) return {};
    dl->PushTextureID(texture);
    dl->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
    const auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
    for (const MeshVertex& v : vertices) dl->PrimWriteVtx(v.pos, v.uv, v.color);
    for (unsigned i : indices) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    dl->PopTextureID();
    return {};
}

ImVec2 anchored_origin(ImVec2 at, ImVec2 size, Anchor anchor) {
    int col = static_cast<int>(anchor) % 3;  // 0 left, 1 centre, 2 right
    int row = static_cast<int>(anchor) / 3;  // 0 top, 1 centre, 2 bottom
    return {at.x - size.x * 0.5f * static_cast<float>(col), at.y - size.y * 0.5f * static_cast<float>(row)};
}

ImRect draw_text(ImDrawList* dl, ImFont* font, float size, ImVec2 at, Anchor anchor, ImU32 color,
                 std::string_view text) {
    if (!font) font = ImGui::GetFont();
    if (size <= 0.0f) size = font->FontSize;
    const char* begin = text.data();
    const char* end = begin + text.size();
    ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
    box.y = std::max(box.y, size);
    ImVec2 origin = anchored_origin(at, box, anchor);
    origin = {std::floor(origin.x + 0.5f), std::floor(origin.y + 0.5f)};  // crisp glyphs
    if (!text.empty()) dl->AddText(font, size, origin, color, begin, end);
    return {origin, {origin.x + box.x, origin.y + box.y}};
}

}  // namespace velto::gui
