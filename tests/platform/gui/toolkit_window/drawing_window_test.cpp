// Fonts, textures, shaped text and pointer shapes in a real window, checked
// on the screenshot of the frame.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <thread>

#include "harness.h"
#include "velto/gui/cursors.h"
#include "velto/gui/fonts.h"
#include "velto/gui/paint.h"
#include "velto/gui/shaped_text.h"
#include "velto/gui/textures.h"

namespace velto::gui {
namespace {

const std::filesystem::path kFonts = std::filesystem::path(VELTO_SOURCE_DIR) / "resources/fonts";

// The fonts are rebuilt between frames, as the application does it.
struct FontApp : test::ScriptedApp {
    FontSystem fonts;
    void before_update(Context&) override {
        auto done = fonts.prepare_frame();
        EXPECT_TRUE(done) << (done ? "" : done.error());
    }
};

int lit_pixels(const Screenshot& shot, ImVec2 min, ImVec2 max) {
    int lit = 0;
    for (int y = static_cast<int>(min.y); y < static_cast<int>(max.y); ++y)
        for (int x = static_cast<int>(min.x); x < static_cast<int>(max.x); ++x)
            lit += shot.pixel(x, y) != 0x000000ffu;
    return lit;
}

TEST(ToolkitWindow, IconsTexturesAndShapedTextReachTheScreen) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<FontApp>();
    app->fonts.set_families(standard_families(kFonts));
    app->clear = {0, 0, 0, 1};
    auto* fonts = &app->fonts;

    auto sans = ShapingFont::load(kFonts / "LiberationSans-Regular.ttf");
    ASSERT_TRUE(sans);
    auto run_text = shape_text(*sans, "Affiche", 32);
    ASSERT_TRUE(run_text);

    std::unique_ptr<TextureManager> textures;
    GlyphCache cache(512);
    std::optional<TextureInfo> red;
    std::optional<Screenshot> shot;
    std::string errors;
    int max_side = 0;
    std::thread worker;
    app->on_update = [&](Context& ctx) {
        if (!textures) {
            textures = std::make_unique<TextureManager>(ctx.repaint_notifier());
            max_side = textures->max_texture_side();
            // Too large for the GPU, and a buffer that does not match: errors, no texture.
            if (textures->create({max_side + 1, 1, std::vector<std::uint8_t>((max_side + 1) * 4)}))
                errors += "big ";
            if (textures->create({2, 2, std::vector<std::uint8_t>(3)})) errors += "short ";
            // Pixels made on a worker thread, uploaded by the window's thread.
            worker = std::thread([inbox = textures->inbox()] {
                RgbaImage img{8, 8, {}};
                for (int i = 0; i < 64; ++i) img.pixels.insert(img.pixels.end(), {255, 0, 0, 255});
                inbox->submit("red", std::move(img), TextureFilter::Nearest);
            });
            ctx.add_end_pass_hook("glyph-cache", [&](Context&) {
                if (auto up = cache.upload(*textures); !up) errors += up.error();
            });
            if (auto up = cache.upload(*textures); !up) errors += up.error();
        }
        for (auto& [name, error] : textures->process_inbox()) errors += name + ": " + error;
        red = textures->find("red");

        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        draw_text(dl, fonts->font(kFamilyPhosphor, 32), 0, {20, 20}, Anchor::LeftTop, IM_COL32_WHITE,
                  "\xEE\x86\x82");  // U+E182 check
        if (red) dl->AddImage(red->id, {200, 20}, {240, 60});
        if (!draw_shaped(dl, cache, *run_text, {20, 150}, IM_COL32_WHITE)) errors += "glyph cache emptied ";

        if (ctx.frame_number() == 8)
            ctx.request_screenshot([&](std::expected<Screenshot, std::string> s) {
                if (s) shot = std::move(*s);
            });
        if (ctx.frame_number() >= 10)
            ctx.send_viewport_command(ViewportCommand::close());
        else
            ctx.request_repaint();
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    if (worker.joinable()) worker.join();
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_EQ(errors, "");
    EXPECT_GE(max_side, 1024);
    ASSERT_TRUE(red);
    ASSERT_TRUE(shot);
    auto file = test::keep_screenshot(*shot, "toolkit_drawing");
    EXPECT_GT(lit_pixels(*shot, {20, 20}, {60, 60}), 40) << "icon glyph expected; see " << file;
    EXPECT_EQ(shot->pixel(220, 40), 0xff0000ffu) << "texture expected; see " << file;
    EXPECT_GT(lit_pixels(*shot, {20, 120}, {20 + run_text->width, 160}), 150)
        << "shaped text expected; see " << file;
    EXPECT_EQ(lit_pixels(*shot, {300, 300}, {600, 460}), 0) << "nothing elsewhere; see " << file;
}

TEST(ToolkitWindow, EveryPointerShapeHasACursorAndHiddenHidesIt) {
    VELTO_REQUIRE_DISPLAY();
    auto app = std::make_unique<test::ScriptedApp>();
    std::vector<std::string> problems;
    int shown_after_hidden = -1, shown_after_default = -1;
    app->on_update = [&](Context& ctx) {
        Cursors cursors(ctx.native_window());
        for (int i = 0; i < kPointerShapeCount; ++i) {
            auto shape = static_cast<PointerShape>(i);
            CursorSource source = cursors.source(shape);
            bool system_expected = theme_cursor_name(shape) == nullptr && shape != PointerShape::Hidden;
            if (system_expected && source != CursorSource::System)
                problems.push_back("system " + std::to_string(i));
            if (theme_cursor_name(shape) && source == CursorSource::System)
                problems.push_back("theme " + std::to_string(i));
        }
        // Without the theme (no window given): zoom has its own picture.
        Cursors bare;
        if (bare.source(PointerShape::ZoomIn) != CursorSource::BuiltIn)
            problems.push_back("built-in zoom in");
        if (bare.source(PointerShape::ZoomOut) != CursorSource::BuiltIn)
            problems.push_back("built-in zoom out");
        if (bare.source(PointerShape::Grab) != CursorSource::Substitute)
            problems.push_back("substitute grab");
        cursors.begin_frame();
        cursors.set(PointerShape::Hidden);
        cursors.apply();
        shown_after_hidden = SDL_ShowCursor(SDL_QUERY);
        cursors.begin_frame();
        cursors.set(PointerShape::Grab);
        cursors.apply();
        shown_after_default = SDL_ShowCursor(SDL_QUERY);
        ctx.send_viewport_command(ViewportCommand::close());
    };
    RunOutcome out = test::run_app(std::move(app), test::test_window_options());
    ASSERT_EQ(out.kind, RunOutcome::Kind::Closed) << out.text;
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(shown_after_hidden, SDL_DISABLE);
    EXPECT_EQ(shown_after_default, SDL_ENABLE);
}

}  // namespace
}  // namespace velto::gui
