#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "bare_imgui.h"
#include "velto/gui/dialog.h"
#include "velto/gui/frame.h"
#include "velto/gui/tooltip.h"
#include "velto/gui/widgets/label.h"
#include "velto/gui/widgets/scroll.h"
#include "velto/gui/widgets/text_field.h"

namespace velto::gui {
namespace {

using testing_support::BareImGui;

class Widgets : public testing::Test {
protected:
    void window(const std::function<void()>& body, float dt = 1.0f / 60.0f) {
        gui_.frame(
            [&] {
                ImGui::SetNextWindowPos({0, 0});
                ImGui::SetNextWindowSize({800, 600});
                ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
                body();
                ImGui::End();
            },
            dt);
    }
    BareImGui gui_;
    Context ctx_;
};

TEST_F(Widgets, EllipsisCutKeepsWholeCharactersThatFit) {
    gui_.frame([] {
        ImFont* f = ImGui::GetFont();
        float size = f->FontSize;
        auto width = [&](std::string_view s) {
            return f->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
        };
        const std::string text = "Rapport \xC3\xA9t\xC3\xA9 2026.pdf";  // "Rapport été 2026.pdf"
        EXPECT_EQ(ellipsis_cut(f, size, text, width(text)), text.size());
        for (float w : {width("Rapport \xC3\xA9t") + width("\xE2\x80\xA6"), width("Rap")}) {
            std::size_t kept = ellipsis_cut(f, size, text, w);
            ASSERT_LT(kept, text.size());
            std::string shown = text.substr(0, kept) + "\xE2\x80\xA6";
            EXPECT_LE(width(shown), w + 0.01f) << w;
            EXPECT_NE(static_cast<unsigned char>(text[kept]) & 0xC0, 0x80) << "cut inside a character";
        }
        EXPECT_EQ(ellipsis_cut(f, size, text, 1.0f), 0u);  // not even the ellipsis fits: "…" alone
        // The space before the cut is dropped.
        EXPECT_EQ(ellipsis_cut(f, size, text, width("Rapport \xE2\x80\xA6") + 0.5f), 7u);
    });
}

TEST_F(Widgets, LabelReportsACutAndWrapsWithinItsWidth) {
    bool cut_short = true, cut_long = false;
    float wrapped_height = 0, line = 0;
    window([&] {
        cut_short = label(ctx_, "OK", {.max_width = 200});
        cut_long = label(ctx_, "un nom de fichier beaucoup trop long pour la place", {.max_width = 60});
        line = ImGui::GetTextLineHeight();
        ImVec2 before = ImGui::GetCursorScreenPos();
        label(ctx_, "un texte qui passe sur plusieurs lignes", {.fit = LabelFit::Wrap, .max_width = 60});
        wrapped_height = ImGui::GetCursorScreenPos().y - before.y;
    });
    EXPECT_FALSE(cut_short);
    EXPECT_TRUE(cut_long);
    EXPECT_GT(wrapped_height, line * 2.5f);
}

TEST_F(Widgets, ScrollAreaShrinksToShortContentAndAnimatesToARequestedOffset) {
    float height = 0, scroll = 0;
    auto pass = [&](int rows, float dt = 1.0f / 60.0f) {
        window(
            [&] {
                begin_scroll_area(ctx_, "list", {.max_height = 300});
                for (int i = 0; i < rows; ++i) ImGui::Button(("row " + std::to_string(i)).c_str(), {100, 20});
                height = ImGui::GetWindowHeight();
                scroll = ImGui::GetScrollY();
                end_scroll_area(ctx_);
            },
            dt);
    };
    pass(3);
    pass(3);
    EXPECT_LT(height, 100);  // three rows, well below the maximum
    pass(100);
    pass(100);
    EXPECT_FLOAT_EQ(height, 300);

    scroll_area_to(ctx_, "list", 500);
    pass(100, 0.02f);
    pass(100, 0.02f);  // ImGui applies an offset at the next pass
    EXPECT_GT(scroll, 0);
    EXPECT_LT(scroll, 500);  // on its way, not jumped
    for (int i = 0; i < 60; ++i) pass(100, 0.02f);
    EXPECT_FLOAT_EQ(scroll, 500);

    // A rectangle above the view is brought in at the top.
    scroll_area_reveal(ctx_, "list", 100, 120);
    for (int i = 0; i < 60; ++i) pass(100, 0.02f);
    EXPECT_FLOAT_EQ(scroll, 100);
    // Already visible: nothing moves.
    scroll_area_reveal(ctx_, "list", 150, 170);
    for (int i = 0; i < 5; ++i) pass(100, 0.02f);
    EXPECT_FLOAT_EQ(scroll, 100);
}

TEST(ScrollStep, ApproachesTheTargetAndSnapsWhenClose) {
    EXPECT_FLOAT_EQ(scroll_step(0, 100, 0), 0);
    float y = scroll_step(0, 100, 0.016f);
    EXPECT_GT(y, 0);
    EXPECT_LT(y, 100);
    EXPECT_FLOAT_EQ(scroll_step(99.7f, 100, 0.001f), 100);
    EXPECT_FLOAT_EQ(scroll_step(0, 100, 10), 100);
}

TEST_F(Widgets, TextFieldCursorAndSelectionCanBeSetAndRead) {
    std::string text = "caf\xC3\xA9 noir";  // "café noir"
    TextFieldResult r;
    auto pass = [&] { window([&] { r = text_field(ctx_, "name", text, {.hint = "Nom"}); }); };
    pass();
    EXPECT_FALSE(r.active);
    window([&] {
        set_text_cursor(ctx_, "name",
                        {.cursor = 4, .selection_start = 0, .selection_end = 4});  // 4 is inside "é"
    });
    pass();
    pass();
    ASSERT_TRUE(r.active);
    ASSERT_TRUE(r.cursor);
    EXPECT_EQ(*r.cursor, (TextCursor{3, 0, 3}));
    // Typing replaces the selection.
    ImGui::GetIO().AddInputCharactersUTF8("th\xC3\xA9");
    pass();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(text, "th\xC3\xA9\xC3\xA9 noir");
    std::optional<TextCursor> read;
    window([&] { read = text_cursor(ctx_, "name"); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cursor, 4);
}

TEST_F(Widgets, MultiLineFieldTakesLineFeeds) {
    std::string text;
    TextFieldResult r;
    auto pass = [&] {
        window([&] {
            r = text_field(ctx_, "notes", text, {.hint = "Notes", .multiline = true, .size = {300, 100}});
        });
    };
    pass();
    window([&] { set_text_cursor(ctx_, "notes", {}); });
    pass();
    pass();
    ASSERT_TRUE(r.active);
    ImGui::GetIO().AddInputCharactersUTF8("a");
    pass();
    gui_.key(ImGuiKey_Enter, true);
    pass();
    gui_.key(ImGuiKey_Enter, false);
    ImGui::GetIO().AddInputCharactersUTF8("b");
    pass();
    EXPECT_EQ(text, "a\nb");
    EXPECT_EQ(r.cursor->cursor, 3);
}

}  // namespace
}  // namespace velto::gui

namespace velto::gui {
namespace {

TEST(WidgetNodes, WidgetsAddAccessibilityNodesWithFullTextsAndDialogChildren) {
    testing_support::BareImGui gui;
    Context ctx;
    std::string name = "rapport.pdf";
    gui.frame([&] {
        ctx.a11y().begin_pass();
        begin_dialog(ctx, "save",
                     {.size = {300, 200}, .title = "Enregistrer", .automation_id = "dialog.save"});
        label(ctx, "un titre bien trop long pour tenir", {.max_width = 40, .automation_id = "status.title"});
        label(ctx, "court");
        text_field(ctx, "name", name, {.hint = "Nom du fichier", .automation_id = "field.name"});
        item_tooltip(ctx, "Le nom du document");
        end_dialog(ctx);
        ctx.a11y().end_pass();
    });
    const auto& nodes = ctx.a11y().last_pass();
    auto find = [&](std::string_view automation_id) -> const A11yNode* {
        for (const auto& n : nodes)
            if (n.automation_id == automation_id) return &n;
        return nullptr;
    };
    const A11yNode* dialog = find("dialog.save");
    const A11yNode* title = find("status.title");
    const A11yNode* field = find("field.name");
    ASSERT_TRUE(dialog && title && field);
    EXPECT_EQ(dialog->role, Role::Dialog);
    EXPECT_EQ(dialog->label, "Enregistrer");
    EXPECT_EQ(title->label, "un titre bien trop long pour tenir");  // the whole text, not the cut one
    EXPECT_EQ(title->parent, dialog->id);
    EXPECT_EQ(field->role, Role::TextInput);
    EXPECT_EQ(field->label, "Nom du fichier");
    EXPECT_EQ(field->value, "rapport.pdf");
    EXPECT_EQ(field->description, "Le nom du document");
    EXPECT_EQ(field->parent, dialog->id);
    EXPECT_EQ(nodes.size(), 4u);  // dialog, two labels, field
}

}  // namespace
}  // namespace velto::gui

namespace velto::gui {
namespace {

TEST(VisibleRows, OnlyRowsInViewAreLaidOutAndTheContentKeepsItsHeight) {
    testing_support::BareImGui gui;
    Context ctx;
    int calls = 0, first = -1;
    float content = 0;
    auto pass = [&] {
        calls = 0;
        first = -1;
        gui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 400});
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            begin_scroll_area(ctx, "rows", {.max_height = 300, .animate = false});
            float row_h = ImGui::GetTextLineHeightWithSpacing();
            visible_rows(1000, row_h, [&](int i) {
                if (first < 0) first = i;
                ++calls;
                ImGui::Text("row %d", i);
            });
            content = ImGui::GetCursorPosY();
            end_scroll_area(ctx);
            ImGui::End();
        });
    };
    pass();
    pass();
    EXPECT_LT(calls, 40);
    EXPECT_GT(calls, 5);
    EXPECT_GT(content, 1000 * ImGui::GetTextLineHeightWithSpacing() - 1);
    scroll_area_to(ctx, "rows", 5000);
    pass();
    pass();
    EXPECT_GT(first, 100);
    EXPECT_LT(calls, 40);
}

}  // namespace
}  // namespace velto::gui
