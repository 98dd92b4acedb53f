#include "velto/gui/shortcuts.h"

#include <SDL_keycode.h>

#include "velto/gui/input.h"

namespace velto::gui {

std::string_view key_name(int key) {
    static const char* const kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                           "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const kFunctions[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                             "F7", "F8", "F9", "F10", "F11", "F12"};
    if (key >= SDLK_a && key <= SDLK_z) return kLetters[key - SDLK_a];
    if (key >= SDLK_0 && key <= SDLK_9) return kDigits[key - SDLK_0];
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return kDigits[key - SDLK_KP_1 + 1];
    if (key >= SDLK_F1 && key <= SDLK_F12) return kFunctions[key - SDLK_F1];
    switch (key) {
        case SDLK_KP_0:
            return "0";
        case SDLK_SPACE:
            return "Space";
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return "Enter";
        case SDLK_ESCAPE:
            return "Escape";
        case SDLK_TAB:
            return "Tab";
        case SDLK_BACKSPACE:
            return "Backspace";
        case SDLK_DELETE:
            return "Delete";
        case SDLK_INSERT:
            return "Insert";
        case SDLK_HOME:
            return "Home";
        case SDLK_END:
            return "End";
        case SDLK_PAGEUP:
            return "PageUp";
        case SDLK_PAGEDOWN:
            return "PageDown";
        case SDLK_UP:
            return "ArrowUp";
        case SDLK_DOWN:
            return "ArrowDown";
        case SDLK_LEFT:
            return "ArrowLeft";
        case SDLK_RIGHT:
            return "ArrowRight";
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return "Minus";
        case SDLK_PLUS:
        case SDLK_KP_PLUS:
            return "Plus";
        case SDLK_EQUALS:
        case SDLK_KP_EQUALS:
            return "Equals";
        case SDLK_COMMA:
            return "Comma";
        case SDLK_PERIOD:
        case SDLK_KP_PERIOD:
            return "Period";
        case SDLK_SLASH:
        case SDLK_KP_DIVIDE:
            return "Slash";
        case SDLK_BACKSLASH:
            return "Backslash";
        case SDLK_SEMICOLON:
            return "Semicolon";
        case SDLK_COLON:
            return "Colon";
        case SDLK_QUOTE:
            return "Quote";
        case SDLK_BACKQUOTE:
            return "Backtick";
        case SDLK_LEFTBRACKET:
            return "OpenBracket";
        case SDLK_RIGHTBRACKET:
            return "CloseBracket";
        default:
            return {};
    }
}

std::string shortcut_text(std::uint8_t modifiers, int logical_key) {
    std::string_view name = key_name(logical_key);
    if (name.empty()) return {};
    std::string out;
    if (modifiers & kModCtrl) out += "Ctrl+";
    if (modifiers & kModAlt) out += "Alt+";
    if (modifiers & kModShift) out += "Shift+";
    if (modifiers & kModSuper) out += "Super+";
    out += name;
    return out;
}

}  // namespace velto::gui
