#include "sdl_input.h"

#include <optional>

namespace velto::gui {

std::uint8_t modifiers_from_sdl(Uint16 mod) {
    std::uint8_t m = kModNone;
    if (mod & KMOD_SHIFT) m |= kModShift;
    if (mod & KMOD_CTRL) m |= kModCtrl;
    if (mod & KMOD_ALT) m |= kModAlt;
    if (mod & KMOD_GUI) m |= kModSuper;
    return m;
}

namespace {

std::optional<PointerButton> button_from_sdl(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return PointerButton::Primary;
        case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
        case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
        case SDL_BUTTON_X1: return PointerButton::Extra1;
        case SDL_BUTTON_X2: return PointerButton::Extra2;
        default: return std::nullopt;
    }
}

}  // namespace

void translate_sdl_event(const SDL_Event& event, std::vector<InputEvent>& out) {
    InputEvent e;
    e.timestamp_ms = event.common.timestamp;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            KeyEvent k;
            k.physical = event.key.keysym.scancode;
            k.logical = event.key.keysym.sym;
            k.modifiers = modifiers_from_sdl(event.key.keysym.mod);
            k.pressed = event.type == SDL_KEYDOWN;
            k.repeat = event.key.repeat != 0;
            e.data = k;
            out.push_back(e);
            if (k.pressed && k.modifiers == kModCtrl) {
                if (k.logical == SDLK_c) {
                    out.push_back({e.timestamp_ms, CopyEvent{}});
                } else if (k.logical == SDLK_x) {
                    out.push_back({e.timestamp_ms, CutEvent{}});
                } else if (k.logical == SDLK_v) {
                    PasteEvent p;
                    if (char* text = SDL_GetClipboardText()) {
                        p.text = text;
                        SDL_free(text);
                    }
                    out.push_back({e.timestamp_ms, std::move(p)});
                }
            }
            return;
        }
        case SDL_TEXTINPUT:
            e.data = TextEvent{event.text.text};
            out.push_back(e);
            return;
        case SDL_MOUSEMOTION:
            e.data = PointerMovedEvent{{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)}};
            out.push_back(e);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            auto button = button_from_sdl(event.button.button);
            if (!button) return;
            PointerButtonEvent b;
            b.pos = {static_cast<float>(event.button.x), static_cast<float>(event.button.y)};
            b.button = *button;
            b.pressed = event.type == SDL_MOUSEBUTTONDOWN;
            b.modifiers = modifiers_from_sdl(static_cast<Uint16>(SDL_GetModState()));
            b.clicks = event.button.clicks;
            e.data = b;
            out.push_back(e);
            return;
        }
        case SDL_MOUSEWHEEL: {
            WheelEvent w;
            w.delta = {event.wheel.preciseX, event.wheel.preciseY};
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                w.delta.x = -w.delta.x;
                w.delta.y = -w.delta.y;
            }
            w.modifiers = modifiers_from_sdl(static_cast<Uint16>(SDL_GetModState()));
            e.data = w;
            out.push_back(e);
            return;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    e.data = FocusEvent{true};
                    out.push_back(e);
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    e.data = FocusEvent{false};
                    out.push_back(e);
                    return;
                case SDL_WINDOWEVENT_LEAVE:
                    e.data = PointerGoneEvent{};
                    out.push_back(e);
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}

}  // namespace velto::gui
