#include "native.h"

#include <SDL_syswm.h>

#include <charconv>
#include <cstring>

namespace velto::gui {

NativeHandle native_handle_of(SDL_Window* window) {
    NativeHandle handle;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return handle;
    if (info.subsystem == SDL_SYSWM_X11) {
        handle.kind = NativeHandle::Kind::X11;
        handle.display = info.info.x11.display;
        handle.window = info.info.x11.window;
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        handle.kind = NativeHandle::Kind::Wayland;
        handle.display = info.info.wl.display;
    }
    return handle;
}

float desktop_scale(SDL_Window* window) {
    NativeHandle handle = native_handle_of(window);
    if (handle.kind != NativeHandle::Kind::X11) return 1.0f;
    const char* dpi = XGetDefault(static_cast<Display*>(handle.display), "Xft", "dpi");
    if (!dpi) return 1.0f;
    float value = 0;
    auto res = std::from_chars(dpi, dpi + std::strlen(dpi), value);
    if (res.ec != std::errc{} || !(value > 0.0f) || value > 960.0f) return 1.0f;
    return value / 96.0f;
}

}  // namespace velto::gui
