// Real X input (xdotool) in a real window. X keyboard focus is one for the
// whole display, so this test runs alone (RUN_SERIAL): another test's window
// must not take the focus while it types.
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"

namespace velto::gui {
namespace {

using test::ScriptedApp;

TEST(RealInput, TypingAndClicksReachTheWidgets) {
    VELTO_REQUIRE_DISPLAY();
    if (test::run_xdotool({"version"}) != 0) GTEST_SKIP() << "xdotool not installed";
    auto app = std::make_unique<ScriptedApp>();
    ScriptedApp* raw = app.get();
    char buffer[64] = {};
    int clicks = 0;
    ImVec2 button_centre;
    std::thread driver;
    std::atomic<bool> driven{false};
    app->on_update = [&](Context& ctx) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 200});
        ImGui::Begin("saisie", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ctx.frame_number() <= 2) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##champ", buffer, sizeof buffer);
        if (ImGui::Button("Valider", {120, 40})) ++clicks;
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        button_centre = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        ImGui::End();
        if (ctx.frame_number() == 3 && ctx.pass_in_frame() == 0) {
            const std::string wid = std::to_string(raw->native.window);
            const std::string x = std::to_string(static_cast<int>(button_centre.x));
            const std::string y = std::to_string(static_cast<int>(button_centre.y));
            driver = std::thread([&, wid, x, y] {
                test::run_xdotool({"windowfocus", "--sync", wid});
                test::run_xdotool({"type", "--delay", "20", "Velto 12"});
                test::run_xdotool({"mousemove", "--window", wid, "--sync", x, y});
                test::run_xdotool({"click", "1"});
                driven = true;
            });
        }
        if (driven && clicks > 0) ctx.send_viewport_command(ViewportCommand::close());
        ctx.request_repaint_after(std::chrono::milliseconds(20));
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    if (driver.joinable()) driver.join();
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_STREQ(buffer, "Velto 12");
    EXPECT_EQ(clicks, 1);
}

// The desktop's scale setting (Xft.dpi) is read from the X resources at
// start, since SDL ignores it on X11. Changing it touches the whole display,
// hence this serial test.
TEST(RealInput, DesktopScaleComesFromXftDpi) {
    VELTO_REQUIRE_DISPLAY();
    if (std::system("command -v xrdb >/dev/null 2>&1") != 0) GTEST_SKIP() << "xrdb not installed";
    struct Case {
        const char* resources;  // null: no resources at all
        float scale;
    };
    for (const Case& c : {Case{"Xft.dpi: 144\n", 1.5f}, Case{"Xft.dpi: nonsense\n", 1.0f}, Case{nullptr, 1.0f}}) {
        const std::string command =
            c.resources ? std::string("printf '") + c.resources + "' | xrdb -load" : std::string("xrdb -remove");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto app = std::make_unique<ScriptedApp>();
        float scale = 0;
        app->on_update = [&](Context& ctx) {
            scale = ctx.viewport().scale;
            ctx.send_viewport_command(ViewportCommand::close());
        };
        ASSERT_EQ(test::run_app(std::move(app), test::test_window_options()).kind, RunOutcome::Kind::Closed);
        EXPECT_EQ(scale, c.scale) << command;
    }
    std::system("xrdb -remove");
}

}  // namespace
}  // namespace velto::gui
