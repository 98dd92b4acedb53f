// SDL events → the toolkit's input events.
#pragma once

#include <SDL.h>

#include <vector>

#include "velto/gui/input.h"

namespace velto::gui {

// Appends the input events that `event` stands for (none for events that are
// not input). Ctrl+C/X/V add a copy/cut/paste event after the key press.
void translate_sdl_event(const SDL_Event& event, std::vector<InputEvent>& out);

std::uint8_t modifiers_from_sdl(Uint16 mod);

}  // namespace velto::gui
