#include "velto/gui/input.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace velto::gui {
namespace {

InputEvent key(int logical, bool down, std::uint8_t mods = kModNone, bool repeat = false) {
    return {0, KeyEvent{SDL_GetScancodeFromKey(logical), logical, mods, down, repeat}};
}

TEST(InputQueue, ConsumingAShortcutTakesItsPressesAndReleasesOnly) {
    InputQueue q;
    std::vector<KeyEvent> told;
    q.set_consume_listener([&](const KeyEvent& k) { told.push_back(k); });
    q.push(key(SDLK_LCTRL, true, kModCtrl));
    q.push(key(SDLK_s, true, kModCtrl | kModShift));  // Ctrl+Shift+S: not Ctrl+S
    q.push(key(SDLK_s, false, kModCtrl | kModShift));
    q.push(key(SDLK_s, true, kModCtrl));
    q.push(key(SDLK_s, true, kModCtrl, true));  // repeat
    q.push({0, TextEvent{"s"}});
    q.push(key(SDLK_s, false, kModCtrl));

    EXPECT_EQ(q.consume_all(kModCtrl, SDLK_s), 2);
    EXPECT_EQ(told.size(), 2u);
    ASSERT_EQ(q.events().size(), 4u) << "Ctrl, Ctrl+Shift+S and the text stay";
    EXPECT_EQ(std::get<KeyEvent>(q.events()[1].data).modifiers, kModCtrl | kModShift);
    EXPECT_TRUE(std::holds_alternative<TextEvent>(q.events()[3].data));
    EXPECT_FALSE(q.consume_key(kModCtrl, SDLK_s));
    EXPECT_TRUE(q.consume_key(kModCtrl | kModShift, SDLK_s));
    EXPECT_EQ(q.events().size(), 2u);
    EXPECT_TRUE(command_held(kModCtrl | kModShift));
    EXPECT_FALSE(command_held(kModSuper));
}

}  // namespace
}  // namespace velto::gui
