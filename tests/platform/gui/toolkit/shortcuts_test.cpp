#include "velto/gui/shortcuts.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "velto/gui/input.h"

namespace velto::gui {
namespace {

TEST(ShortcutText, ModifiersThenTheKeysEnglishName) {
    struct Case {
        std::uint8_t mods;
        int key;
        const char* want;
    };
    const Case cases[] = {
        {kModCtrl, SDLK_s, "Ctrl+S"},
        {kModCtrl | kModShift, SDLK_s, "Ctrl+Shift+S"},
        {kModCtrl | kModShift, SDLK_PAGEDOWN, "Ctrl+Shift+PageDown"},
        {kModCtrl | kModAlt | kModShift, SDLK_1, "Ctrl+Alt+Shift+1"},
        {kModNone, SDLK_F6, "F6"},
        {kModCtrl, SDLK_PLUS, "Ctrl+Plus"},
        {kModCtrl, SDLK_KP_PLUS, "Ctrl+Plus"},
        {kModCtrl, SDLK_EQUALS, "Ctrl+Equals"},
        {kModCtrl, SDLK_MINUS, "Ctrl+Minus"},
        {kModNone, SDLK_ESCAPE, "Escape"},
        {kModNone, SDLK_UP, "ArrowUp"},
        {kModCtrl, SDLK_PERIOD, "Ctrl+Period"},
        {kModCtrl, SDLK_KP_0, "Ctrl+0"},
        {kModCtrl, SDLK_CAPSLOCK, ""},  // no name, no text
    };
    for (const auto& c : cases) EXPECT_EQ(shortcut_text(c.mods, c.key), c.want) << c.want;
}

}  // namespace
}  // namespace velto::gui
