// What the shell asks of the windowing system underneath SDL (X11 here).
#pragma once

#include <SDL.h>

#include "velto/gui/shell.h"

namespace velto::gui {

NativeHandle native_handle_of(SDL_Window* window);

// The desktop's scale setting: Xft.dpi / 96 on SDL's X display, 1 when unset.
// SDL 2.26 ignores that setting on X11, so it is read here.
float desktop_scale(SDL_Window* window);

}  // namespace velto::gui
