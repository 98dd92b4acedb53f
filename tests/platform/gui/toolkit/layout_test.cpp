#include "velto/gui/layout.h"

#include <gtest/gtest.h>

#include "bare_imgui.h"

namespace velto::gui {
namespace {

std::vector<ImVec2> xs_ys(std::initializer_list<ImVec2> v) {
    return v;
}

TEST(StripPositions, WrapsMirrorsAndCentresRows) {
    const std::vector<ImVec2> sizes = {{40, 20}, {40, 30}, {40, 20}, {150, 20}};
    struct Case {
        const char* name;
        StripOptions options;
        std::vector<ImVec2> want;
    };
    const Case cases[] = {
        {"wrap", {.spacing = {10, 5}}, xs_ys({{0, 0}, {50, 0}, {0, 35}, {0, 60}})},
        {"right to left",
         {.spacing = {10, 5}, .right_to_left = true},
         xs_ys({{60, 0}, {10, 0}, {60, 35}, {-50, 60}})},
        {"no wrap", {.spacing = {10, 5}, .wrap = false}, xs_ys({{0, 0}, {50, 0}, {100, 0}, {150, 0}})},
        {"centred", {.spacing = {10, 5}, .center_rows = true}, xs_ys({{5, 0}, {55, 0}, {30, 35}, {0, 60}})},
    };
    for (const auto& c : cases) {
        auto got = strip_positions(sizes, c.options, 100);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.want[i].x) << c.name << " item " << i;
            EXPECT_FLOAT_EQ(got[i].y, c.want[i].y) << c.name << " item " << i;
        }
    }
    EXPECT_TRUE(strip_positions({}, {}, 100).empty());
}

TEST(Strip, PutsTheCursorOnEachPlaceAndEndsBelow) {
    testing_support::BareImGui gui;
    gui.frame([] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImVec2 origin = ImGui::GetCursorScreenPos();
        Strip strip({{60, 20}, {60, 20}}, {.width = 100, .spacing = {10, 5}, .right_to_left = true});
        strip.next();
        EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().x, origin.x + 40);
        ImGui::Button("a", {60, 20});
        strip.next();
        EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().x, origin.x + 40);
        EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().y, origin.y + 25);
        ImGui::Button("b", {60, 20});
        strip.end();
        EXPECT_GE(ImGui::GetCursorScreenPos().y, origin.y + 45);
        ImGui::End();
    });
}

}  // namespace
}  // namespace velto::gui
