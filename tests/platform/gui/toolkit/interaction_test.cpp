// Tooltips, drag-and-drop, dialogs and floating areas driven frame by frame
// on a bare ImGui context with the pointer and keys set by hand.
#include <SDL_keycode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "bare_imgui.h"
#include "velto/gui/dialog.h"
#include "velto/gui/dnd.h"
#include "velto/gui/frame.h"
#include "velto/gui/layers.h"
#include "velto/gui/tooltip.h"

namespace velto::gui {
namespace {

using testing_support::BareImGui;

class Interaction : public testing::Test {
protected:
    // A window filling the display with two buttons side by side.
    void buttons(const std::function<void()>& after_first, const std::function<void()>& after_second = {},
                 bool first_disabled = false) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 600});
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos({20, 20});
        if (first_disabled) ImGui::BeginDisabled();
        ImGui::Button("source", {100, 40});
        if (first_disabled) ImGui::EndDisabled();
        if (after_first) after_first();
        ImGui::SetCursorScreenPos({300, 20});
        ImGui::Button("target", {100, 40});
        if (after_second) after_second();
        ImGui::End();
    }

    BareImGui gui_;
    Context ctx_;
};

TEST_F(Interaction, TooltipWaitsForTheDelayOnEnabledAndDisabledWidgets) {
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        bool shown = false;
        auto pass = [&](float dt) {
            gui_.frame([&] { buttons([&] { shown = item_tooltip(ctx_, "Enregistrer"); }, {}, disabled); },
                       dt);
        };
        gui_.pointer({500, 400});
        pass(0.1f);
        gui_.pointer({60, 40});
        pass(0.1f);
        pass(0.2f);
        EXPECT_FALSE(shown);
        pass(0.2f);
        pass(0.2f);
        EXPECT_TRUE(shown);
        // Leaving for one frame starts the wait again.
        gui_.pointer({500, 400});
        pass(0.1f);
        EXPECT_FALSE(shown);
        gui_.pointer({60, 40});
        pass(0.1f);
        pass(0.1f);
        EXPECT_FALSE(shown);
        gui_.pointer({500, 400});
        pass(0.1f);
    }
}

TEST_F(Interaction, TooltipWaitRestartsWhenTheWidgetWasNotDrawn) {
    bool shown = false;
    gui_.pointer({60, 40});
    gui_.frame([&] { buttons([&] { shown = item_tooltip(ctx_, "x"); }); }, 0.1f);
    gui_.frame([&] { buttons([&] { shown = item_tooltip(ctx_, "x"); }); }, 0.3f);
    gui_.frame([] {}, 1.0f);  // the widget is gone for a pass
    gui_.frame([&] { buttons([&] { shown = item_tooltip(ctx_, "x"); }); }, 0.1f);
    EXPECT_FALSE(shown);
}

struct PageRef {
    std::string document;
    int page = 0;
};

TEST_F(Interaction, DraggedValueIsOfferedWhileHoveringAndDeliveredOnRelease) {
    std::optional<DropOffer<PageRef>> offer;
    bool wrong_type_seen = false;
    auto pass = [&] {
        offer.reset();
        gui_.frame([&] {
            buttons(
                [&] {
                    if (begin_drag_source(ctx_, "page", PageRef{"a.pdf", 7})) {
                        ImGui::TextUnformatted("page 7");
                        end_drag_source();
                    }
                },
                [&] {
                    offer = drop_target<PageRef>(ctx_, "page");
                    wrong_type_seen |= drop_target<int>(ctx_, "page").has_value();
                });
        });
    };
    gui_.pointer({60, 40});
    pass();
    gui_.pointer({60, 40}, true);
    pass();
    gui_.pointer({120, 40}, true);
    pass();
    gui_.pointer({340, 40}, true);
    pass();
    pass();
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->delivered);
    EXPECT_EQ(offer->value->document, "a.pdf");
    EXPECT_EQ(offer->value->page, 7);
    gui_.pointer({340, 40}, false);
    pass();
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->delivered);
    EXPECT_EQ(offer->value->page, 7);
    EXPECT_FALSE(wrong_type_seen);
    pass();
    EXPECT_FALSE(offer);
}

TEST_F(Interaction, DialogClosesOnABackdropClickOnlyWhenPressAndReleaseAreOutside) {
    DialogOutcome outcome = DialogOutcome::Open;
    auto pass = [&] {
        gui_.frame([&] {
            buttons({});
            begin_dialog(ctx_, "confirm", {.size = {200, 100}});
            ImGui::TextUnformatted("Supprimer ?");
            outcome = end_dialog(ctx_);
        });
    };
    gui_.pointer({400, 300});  // inside the dialog (centred)
    pass();
    pass();
    gui_.pointer({400, 300}, true);
    pass();
    gui_.pointer({50, 50}, true);  // dragged out of the dialog
    pass();
    gui_.pointer({50, 50}, false);
    pass();
    EXPECT_EQ(outcome, DialogOutcome::Open);
    gui_.pointer({50, 50}, true);
    pass();
    EXPECT_EQ(outcome, DialogOutcome::Open);
    gui_.pointer({50, 50}, false);
    pass();
    EXPECT_EQ(outcome, DialogOutcome::Closed);
}

TEST_F(Interaction, EscapeClosesOnlyTheTopMostDialogAndACloseRequestItsOwn) {
    DialogOutcome outer = DialogOutcome::Open, inner = DialogOutcome::Open;
    bool ask_close_outer = false;
    auto pass = [&](bool with_inner) {
        gui_.frame([&] {
            begin_dialog(ctx_, "outer", {.size = {400, 300}});
            if (ask_close_outer) request_dialog_close(ctx_);
            if (with_inner) {
                begin_dialog(ctx_, "inner", {.size = {100, 80}});
                inner = end_dialog(ctx_);
            }
            outer = end_dialog(ctx_);
        });
    };
    auto escape = [&] {
        ctx_.input().push({0, KeyEvent{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, kModNone, true, false}});
    };
    pass(true);
    pass(true);
    escape();
    pass(true);
    EXPECT_EQ(inner, DialogOutcome::Closed);
    EXPECT_EQ(outer, DialogOutcome::Open);
    EXPECT_TRUE(ctx_.input().events().empty());  // the key was taken
    pass(false);
    escape();
    pass(false);
    EXPECT_EQ(outer, DialogOutcome::Closed);
    ask_close_outer = true;
    pass(false);
    EXPECT_EQ(outer, DialogOutcome::Closed);
    ask_close_outer = false;
    pass(false);
    EXPECT_EQ(outer, DialogOutcome::Open);
}

TEST_F(Interaction, FloatingAreasReportTheRectanglesOfThePreviousPass) {
    auto pass = [&] {
        gui_.frame([&] {
            begin_area(ctx_, "toasts", {.pos = {780, 580}, .pivot = {1, 1}});
            ImGui::Dummy({200, 50});
            end_area(ctx_);
            begin_area(ctx_, "drag-preview", {.layer = Layer::Tooltip});
            ImGui::Dummy({40, 20});
            end_area(ctx_);
        });
    };
    gui_.pointer({100, 100});
    pass();
    pass();
    pass();
    auto areas = previous_areas(ctx_);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].name, "toasts");
    EXPECT_NEAR(areas[0].rect.max.x, 780, 0.5);
    EXPECT_NEAR(areas[0].rect.max.y, 580, 0.5);
    auto preview = previous_area_rect(ctx_, "drag-preview");
    ASSERT_TRUE(preview);
    EXPECT_NEAR(preview->min.x, 116, 0.5);  // follows the pointer
    EXPECT_NEAR(preview->min.y, 118, 0.5);
    EXPECT_FALSE(previous_area_rect(ctx_, "absent"));
}

}  // namespace
}  // namespace velto::gui
