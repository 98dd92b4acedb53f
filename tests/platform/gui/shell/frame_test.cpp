// The frame driver and focus handling on a bare ImGui context (no window).
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "velto/gui/focus.h"
#include "velto/gui/frame.h"

namespace velto::gui {
namespace {

class BareFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {800, 600};
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    bool frame(const std::function<void(Context&)>& update, std::vector<InputEvent> input = {}) {
        ctx.input().clear();
        for (auto& e : input) ctx.input().push(std::move(e));
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        return FrameDriver::run_frame(ctx, {nullptr, nullptr, update});
    }
    static InputEvent key(int logical, std::uint8_t mods = kModNone) {
        return {0, KeyEvent{SDL_GetScancodeFromKey(logical), logical, mods, true, false}};
    }

    Context ctx;
};

TEST_F(BareFrames, HooksFramePassesAndCountCompletedPasses) {
    std::vector<std::string> calls;
    ctx.add_begin_pass_hook("veille", [&](Context& c) { calls.push_back("begin " + std::to_string(c.completed_passes())); });
    ctx.add_end_pass_hook("journal", [&](Context& c) { calls.push_back("end " + std::to_string(c.completed_passes())); });
    ctx.add_end_pass_hook("journal", [&](Context& c) { calls.push_back("END " + std::to_string(c.completed_passes())); });
    ctx.add_between_frames_hook("polices", [&](Context&) {
        calls.push_back(ImGui::GetCurrentContext()->WithinFrameScope ? "between (inside a frame!)" : "between");
    });
    EXPECT_TRUE(frame([&](Context&) { calls.push_back("update"); }));
    EXPECT_TRUE(frame([&](Context& c) {
        calls.push_back("update " + std::to_string(c.pass_in_frame()));
        c.request_discard("largeur connue");
        c.request_discard("ignorée");
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"between", "begin 0", "update", "END 0", "between", "begin 1", "update 0",
                                               "END 1", "begin 2", "update 1", "END 2"}))
        << "a hook of the same name replaces the earlier one; a second pass never discards";
    EXPECT_EQ(ctx.completed_passes(), 3u);
    EXPECT_EQ(ctx.frame_number(), 2u);
}

TEST_F(BareFrames, TabMovesTheFocusUnlessTheWidgetKeepsIt) {
    auto widgets = [](Context& c) {
        for (Id id : {11u, 12u, 13u}) register_focusable(c, id);
    };
    frame(widgets);
    EXPECT_FALSE(focused_widget(ctx));
    frame(widgets, {key(SDLK_TAB)});
    EXPECT_EQ(focused_widget(ctx), 11u);
    EXPECT_TRUE(keyboard_focus_visible(ctx));
    frame(widgets, {key(SDLK_TAB, kModShift)});
    EXPECT_EQ(focused_widget(ctx), 13u) << "Shift+Tab wraps backwards";

    frame([&](Context& c) {
        widgets(c);
        set_focus_lock_filter(c, 13, {.tab = true, .horizontal_arrows = true, .vertical_arrows = false, .escape = false});
        EXPECT_FALSE(focus_navigation_pending(c));
    }, {key(SDLK_TAB), key(SDLK_LEFT)});
    EXPECT_EQ(focused_widget(ctx), 13u) << "the filter keeps Tab";
    frame([&](Context& c) {
        widgets(c);
        EXPECT_TRUE(focus_navigation_pending(c)) << "the vertical arrows are not kept";
    }, {key(SDLK_DOWN)});
    frame(widgets, {key(SDLK_ESCAPE)});
    EXPECT_FALSE(focused_widget(ctx)) << "Escape leaves the focus";

    frame([&](Context& c) {
        widgets(c);
        request_focus(c, 12);
    });
    EXPECT_TRUE(has_focus(ctx, 12));
    frame([&](Context& c) { surrender_focus(c, 11); });
    EXPECT_TRUE(has_focus(ctx, 12)) << "only the holder can give the focus up";
    frame([](Context&) {});
    frame([](Context&) {});
    EXPECT_FALSE(focused_widget(ctx)) << "a widget no longer drawn loses the focus";
}

TEST_F(BareFrames, AccessibilityPluginsReworkTheTreeOfEachPass) {
    A11yPlugin plugin;
    plugin.name = "libellés";
    plugin.end_pass = [](A11yTree& tree) {
        // e.g. a label relation found once the pass is complete
        if (A11yNode* field = tree.find(2)) field->labelled_by = 1;
    };
    plugin.output_hook = [](A11yTree& tree) {
        if (A11yNode* n = tree.find_automation_id("status.zoom")) n->value = "125 %";
    };
    ctx.a11y().add_plugin(plugin);
    frame([](Context& c) {
        for (std::uint32_t id = 1; id <= 300; ++id) {
            A11yNode n;
            n.id = id;
            n.label = "n" + std::to_string(id);
            if (id == 3) n.automation_id = "status.zoom";
            c.a11y().add(n);
        }
        A11yNode again;
        again.id = 2;
        again.label = "champ";
        c.a11y().add(again);  // the same id replaces the earlier node
    });
    const std::string json = ctx.a11y().snapshot_json();
    EXPECT_EQ(ctx.a11y().last_pass().size(), 300u);
    EXPECT_NE(json.find(R"("id":2,"parent":0,"role":"unknown","label":"champ")"), std::string::npos);
    EXPECT_NE(json.find(R"("labelled_by":1)"), std::string::npos);
    EXPECT_NE(json.find(R"("value":"125 %")"), std::string::npos);
}

TEST_F(BareFrames, LastItemNodesCarryImGuiIdsBoundsAndState) {
    frame([](Context& c) {
        ImGui::SetNextWindowPos({10, 10});
        ImGui::Begin("panneau");
        ImGui::Button("Zoom avant", {100, 30});
        add_last_item_node(c.a11y(), Role::Button, "Zoom avant", "cmd.view.zoom-in");
        ImGui::BeginDisabled();
        ImGui::Button("Zoom arrière", {100, 30});
        add_last_item_node(c.a11y(), Role::Button, "Zoom arrière", "cmd.view.zoom-out");
        ImGui::EndDisabled();
        ImGui::End();
    });
    const auto& nodes = ctx.a11y().last_pass();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_NE(nodes[0].id, 0u);
    EXPECT_NE(nodes[0].id, nodes[1].id);
    EXPECT_EQ(nodes[0].width, 100);
    EXPECT_EQ(nodes[0].height, 30);
    EXPECT_GT(nodes[1].y, nodes[0].y);
    EXPECT_TRUE(nodes[0].enabled);
    EXPECT_FALSE(nodes[1].enabled);
    frame([](Context&) {});
    EXPECT_TRUE(ctx.a11y().last_pass().empty()) << "each pass builds its own tree";
}

}  // namespace
}  // namespace velto::gui
