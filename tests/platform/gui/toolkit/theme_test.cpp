#include "velto/gui/theme.h"

#include <gtest/gtest.h>

#include "bare_imgui.h"

namespace velto::gui {
namespace {

TEST(Theme, ByteResolvesWithTheDesktopOnlyForSystem) {
    struct Case {
        std::uint8_t byte;
        std::optional<bool> desktop;
        Theme want;
    };
    const Case cases[] = {
        {kThemeDark, false, Theme::Dark},           {kThemeLight, true, Theme::Light},
        {kThemeSystem, true, Theme::Dark},          {kThemeSystem, false, Theme::Light},
        {kThemeSystem, std::nullopt, Theme::Light}, {200, true, Theme::Dark},
    };
    for (const auto& c : cases) {
        int asked = 0;
        Theme got = resolve_theme(c.byte, [&] {
            ++asked;
            return c.desktop;
        });
        EXPECT_EQ(got, c.want) << int(c.byte);
        EXPECT_EQ(asked, c.byte == kThemeDark || c.byte == kThemeLight ? 0 : 1) << int(c.byte);
    }
}

TEST(Theme, StateInstallsTheStyleAndRereadsTheDesktopOnlyAfterTheInterval) {
    testing_support::BareImGui gui;
    bool dark = true;
    int reads = 0;
    ThemeState state(
        [&]() -> std::optional<bool> {
            ++reads;
            return dark;
        },
        std::chrono::hours(1));
    EXPECT_EQ(state.apply(kThemeSystem, 1.0f), Theme::Dark);
    ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(bg), palette(Theme::Dark).window_bg);
    dark = false;
    EXPECT_EQ(state.apply(kThemeSystem, 1.0f), Theme::Dark);  // cached within the interval
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(state.apply(kThemeLight, 2.0f), Theme::Light);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, make_style(Theme::Light, 1.0f).FramePadding.x * 2);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]),
              palette(Theme::Light).text);
}

TEST(Theme, DesktopQueryAnswersWithoutAborting) {
    // Whatever this machine has (schema or not), the query must come back.
    auto answer = system_prefers_dark();
    SUCCEED() << (answer ? (*answer ? "dark" : "light") : "no answer");
}

}  // namespace
}  // namespace velto::gui
