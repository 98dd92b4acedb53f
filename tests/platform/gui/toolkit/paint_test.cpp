#include "velto/gui/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bare_imgui.h"

namespace velto::gui {
namespace {

struct DashCase {
    const char* name;
    std::vector<ImVec2> points;
    bool closed;
    DashPattern pattern;
    std::vector<Segment> expected;
};

TEST(DashPolyline, SplitsIntoDashesCarriedAcrossCorners) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const DashCase cases[] = {
        {"straight",
         {{0, 0}, {20, 0}},
         false,
         {4, 4, 0},
         {{{0, 0}, {4, 0}}, {{8, 0}, {12, 0}}, {{16, 0}, {20, 0}}}},
        {"phase starts in the gap",
         {{0, 0}, {20, 0}},
         false,
         {4, 4, 6},
         {{{2, 0}, {6, 0}}, {{10, 0}, {14, 0}}, {{18, 0}, {20, 0}}}},
        {"negative phase", {{0, 0}, {10, 0}}, false, {4, 4, -2}, {{{2, 0}, {6, 0}}}},
        {"gap runs round the corner",
         {{0, 0}, {6, 0}, {6, 6}},
         false,
         {4, 4, 0},
         {{{0, 0}, {4, 0}}, {{6, 2}, {6, 6}}}},
        {"dash bends round the corner",
         {{0, 0}, {2, 0}, {2, 4}},
         false,
         {4, 4, 0},
         {{{0, 0}, {2, 0}}, {{2, 0}, {2, 2}}}},
        {"closed adds the last edge",
         {{0, 0}, {4, 0}, {4, 4}},
         true,
         {100, 1, 0},
         {{{0, 0}, {4, 0}}, {{4, 0}, {4, 4}}, {{4, 4}, {0, 0}}}},
        {"no gap is solid", {{0, 0}, {5, 0}, {5, 5}}, false, {3, 0, 0}, {{{0, 0}, {5, 0}}, {{5, 0}, {5, 5}}}},
        {"no dash draws nothing", {{0, 0}, {5, 0}}, false, {0, 3, 0}, {}},
        {"not a number draws nothing", {{0, 0}, {5, 0}}, false, {nan, 3, 0}, {}},
        {"one point draws nothing", {{1, 1}}, false, {4, 4, 0}, {}},
        {"zero-length edge is skipped", {{0, 0}, {0, 0}, {3, 0}}, false, {4, 4, 0}, {{{0, 0}, {3, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = dash_polyline(c.points, c.closed, c.pattern);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].a.x, c.expected[i].a.x, 1e-4);
            EXPECT_NEAR(got[i].a.y, c.expected[i].a.y, 1e-4);
            EXPECT_NEAR(got[i].b.x, c.expected[i].b.x, 1e-4);
            EXPECT_NEAR(got[i].b.y, c.expected[i].b.y, 1e-4);
        }
    }
}

TEST(DashPolyline, HugePathIsBounded) {
    auto got = dash_polyline({{0, 0}, {1e9f, 0}}, false, {1, 1, 0});
    EXPECT_LE(got.size(), 1u << 16);
    EXPECT_FALSE(got.empty());
}

TEST(AnchoredOrigin, PlacesTheBoxAroundThePoint) {
    const std::pair<Anchor, ImVec2> cases[] = {
        {Anchor::LeftTop, {100, 50}},    {Anchor::CenterTop, {80, 50}},    {Anchor::RightTop, {60, 50}},
        {Anchor::LeftCenter, {100, 45}}, {Anchor::Center, {80, 45}},       {Anchor::RightCenter, {60, 45}},
        {Anchor::LeftBottom, {100, 40}}, {Anchor::CenterBottom, {80, 40}}, {Anchor::RightBottom, {60, 40}},
    };
    for (auto [anchor, want] : cases) {
        ImVec2 got = anchored_origin({100, 50}, {40, 10}, anchor);
        EXPECT_FLOAT_EQ(got.x, want.x) << static_cast<int>(anchor);
        EXPECT_FLOAT_EQ(got.y, want.y) << static_cast<int>(anchor);
    }
}

TEST(Painter, TextSitsOnItsAnchorAndShadowSpreadsByItsBlur) {
    testing_support::BareImGui gui;
    gui.frame([] {
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        ImRect box = draw_text(dl, nullptr, 0, {400, 300}, Anchor::Center, IM_COL32_WHITE, "Bonjour");
        EXPECT_NEAR((box.Min.x + box.Max.x) / 2, 400, 1.0);
        EXPECT_NEAR((box.Min.y + box.Max.y) / 2, 300, 1.0);
        EXPECT_NEAR(box.GetWidth(), ImGui::CalcTextSize("Bonjour").x, 0.01);

        // The shadow spreads `blur` beyond the offset shape.
        int first_vtx = dl->VtxBuffer.Size;
        draw_shadow(dl, {10, 10}, {50, 50}, 4, Shadow{{3, 5}, 6, 6, IM_COL32(0, 0, 0, 61)});
        ImRect covered(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
        for (int i = first_vtx; i < dl->VtxBuffer.Size; ++i)
            if (dl->VtxBuffer[i].col >> IM_COL32_A_SHIFT) covered.Add(dl->VtxBuffer[i].pos);
        EXPECT_NEAR(covered.Min.x, 10 + 3 - 6, 1.0);
        EXPECT_NEAR(covered.Min.y, 10 + 5 - 6, 1.0);
        EXPECT_NEAR(covered.Max.x, 50 + 3 + 6, 1.0);
        EXPECT_NEAR(covered.Max.y, 50 + 5 + 6, 1.0);
    });
}

}  // namespace
}  // namespace velto::gui

namespace velto::gui {
namespace {

TEST(Painter, TexturedMeshChecksItsIndicesAndLandsInTheDrawList) {
    testing_support::BareImGui gui;
    gui.frame([] {
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        auto tex = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(7));
        std::vector<MeshVertex> quad = {
            {{0, 0}, {0, 0}}, {{10, 0}, {1, 0}}, {{10, 10}, {1, 1}}, {{0, 10}, {0, 1}}};
        EXPECT_FALSE(draw_textured_mesh(dl, tex, quad, {0, 1, 4}));  // no vertex 4
        EXPECT_FALSE(draw_textured_mesh(dl, tex, quad, {0, 1}));     // not a triangle
        EXPECT_FALSE(draw_textured_mesh(dl, tex, std::vector<MeshVertex>(70000), {0, 1, 2}));
        int before = dl->IdxBuffer.Size;
        ASSERT_TRUE(draw_textured_mesh(dl, tex, quad, {0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(dl->IdxBuffer.Size - before, 6);
        const ImDrawCmd* mesh_cmd = nullptr;
        for (const ImDrawCmd& cmd : dl->CmdBuffer)
            if (cmd.TextureId == tex) mesh_cmd = &cmd;
        ASSERT_NE(mesh_cmd, nullptr);
        EXPECT_EQ(mesh_cmd->ElemCount, 6u);
        // The last index names the fourth vertex, whose v is 1.
        EXPECT_EQ(dl->VtxBuffer[dl->IdxBuffer[before + 5] + mesh_cmd->VtxOffset].uv.y, 1.0f);
    });
}

}  // namespace
}  // namespace velto::gui
