#include "velto/gui/cursors.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xcursor/Xcursor.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velto::gui {

namespace {

std::optional<SDL_SystemCursor> system_cursor(PointerShape s) {
    switch (s) {
        case PointerShape::Default:
            return SDL_SYSTEM_CURSOR_ARROW;
        case PointerShape::Text:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case PointerShape::PointingHand:
            return SDL_SYSTEM_CURSOR_HAND;
        case PointerShape::Move:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case PointerShape::Crosshair:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case PointerShape::NotAllowed:
            return SDL_SYSTEM_CURSOR_NO;
        case PointerShape::ResizeHorizontal:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case PointerShape::ResizeVertical:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case PointerShape::ResizeNeSw:
            return SDL_SYSTEM_CURSOR_SIZENESW;
        case PointerShape::ResizeNwSe:
            return SDL_SYSTEM_CURSOR_SIZENWSE;
        case PointerShape::Wait:
            return SDL_SYSTEM_CURSOR_WAIT;
        case PointerShape::Progress:
            return SDL_SYSTEM_CURSOR_WAITARROW;
        default:
            return std::nullopt;
    }
}

// The system shape standing in when the theme lacks a picture.
SDL_SystemCursor substitute(PointerShape s) {
    switch (s) {
        case PointerShape::Grab:
        case PointerShape::Grabbing:
            return SDL_SYSTEM_CURSOR_HAND;
        case PointerShape::ResizeColumn:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case PointerShape::ResizeRow:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case PointerShape::ZoomIn:
        case PointerShape::ZoomOut:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        default:
            return SDL_SYSTEM_CURSOR_ARROW;
    }
}

PointerShape from_imgui(ImGuiMouseCursor c) {
    switch (c) {
        case ImGuiMouseCursor_None:
            return PointerShape::Hidden;
        case ImGuiMouseCursor_TextInput:
            return PointerShape::Text;
        case ImGuiMouseCursor_ResizeAll:
            return PointerShape::Move;
        case ImGuiMouseCursor_ResizeNS:
            return PointerShape::ResizeVertical;
        case ImGuiMouseCursor_ResizeEW:
            return PointerShape::ResizeHorizontal;
        case ImGuiMouseCursor_ResizeNESW:
            return PointerShape::ResizeNeSw;
        case ImGuiMouseCursor_ResizeNWSE:
            return PointerShape::ResizeNwSe;
        case ImGuiMouseCursor_Hand:
            return PointerShape::PointingHand;
        case ImGuiMouseCursor_NotAllowed:
            return PointerShape::NotAllowed;
        default:
            return PointerShape::Default;
    }
}

SDL_Cursor* load_theme_cursor(SDL_Window* window, const char* name) {
    if (!window || !name) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    XcursorImage* image =
        XcursorLibraryLoadImage(name, XcursorGetTheme(display), XcursorGetDefaultSize(display));
    if (!image) return nullptr;
    SDL_Cursor* cursor = nullptr;
    // Xcursor pixels are premultiplied ARGB in native 32-bit words, which is
    // SDL's ARGB8888 on this machine.
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            image->pixels, static_cast<int>(image->width), static_cast<int>(image->height), 32,
            static_cast<int>(image->width) * 4, SDL_PIXELFORMAT_ARGB8888)) {
        cursor = SDL_CreateColorCursor(surface, static_cast<int>(image->xhot), static_cast<int>(image->yhot));
        SDL_FreeSurface(surface);
    }
    XcursorImageDestroy(image);
    return cursor;
}

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A magnifier with a plus or a minus, black with a white rim, for desktops
// whose cursor theme has no zoom pictures.
SDL_Cursor* builtin_zoom_cursor(bool zoom_in) {
    constexpr int kSide = 24;
    std::vector<std::uint32_t> argb(kSide * kSide, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            float ring = std::fabs(std::hypot(px - 9.5f, py - 9.5f) - 6.5f) - 1.0f;
            float handle = segment_distance(px, py, 14.5f, 14.5f, 20.5f, 20.5f) - 1.6f;
            float bar = std::max(std::fabs(py - 9.5f) - 0.8f, std::fabs(px - 9.5f) - 3.5f);
            if (zoom_in)
                bar = std::min(bar, std::max(std::fabs(px - 9.5f) - 0.8f, std::fabs(py - 9.5f) - 3.5f));
            float d = std::min({ring, handle, bar});
            float inside_lens = std::hypot(px - 9.5f, py - 9.5f) < 6.5f ? 1.0f : 0.0f;
            std::uint32_t& out = argb[static_cast<std::size_t>(y * kSide + x)];
            if (d <= 0.0f)
                out = 0xFF000000u;  // black stroke
            else if (d <= 1.3f || inside_lens > 0.0f)
                out = 0xFFFFFFFFu;  // white rim and lens
        }
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), kSide, kSide, 32, kSide * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, 9, 9);
    SDL_FreeSurface(surface);
    return cursor;
}

}  // namespace

const char* theme_cursor_name(PointerShape s) {
    switch (s) {
        case PointerShape::Grab:
            return "grab";
        case PointerShape::Grabbing:
            return "grabbing";
        case PointerShape::ResizeColumn:
            return "col-resize";
        case PointerShape::ResizeRow:
            return "row-resize";
        case PointerShape::ZoomIn:
            return "zoom-in";
        case PointerShape::ZoomOut:
            return "zoom-out";
        case PointerShape::Help:
            return "help";
        case PointerShape::Copy:
            return "copy";
        default:
            return nullptr;
    }
}

Cursors::Cursors(SDL_Window* window) : window_(window) {}

Cursors::~Cursors() {
    for (SDL_Cursor* c : cursors_)
        if (c) SDL_FreeCursor(c);
    if (hidden_) SDL_ShowCursor(SDL_ENABLE);
}

SDL_Cursor* Cursors::cursor_for(PointerShape shape) {
    int i = static_cast<int>(shape);
    if (shape == PointerShape::Hidden) {
        sources_[i] = CursorSource::Hidden;
        return nullptr;
    }
    if (cursors_[i]) return cursors_[i];
    if (auto sys = system_cursor(shape)) {
        cursors_[i] = SDL_CreateSystemCursor(*sys);
        sources_[i] = CursorSource::System;
    } else if ((cursors_[i] = load_theme_cursor(window_, theme_cursor_name(shape)))) {
        sources_[i] = CursorSource::Theme;
    } else if ((shape == PointerShape::ZoomIn || shape == PointerShape::ZoomOut) &&
               (cursors_[i] = builtin_zoom_cursor(shape == PointerShape::ZoomIn))) {
        sources_[i] = CursorSource::BuiltIn;
    } else {
        cursors_[i] = SDL_CreateSystemCursor(substitute(shape));
        sources_[i] = CursorSource::Substitute;
    }
    return cursors_[i];
}

CursorSource Cursors::source(PointerShape shape) {
    cursor_for(shape);
    return sources_[static_cast<int>(shape)];
}

void Cursors::apply() {
    PointerShape shape = wanted_ ? *wanted_ : from_imgui(ImGui::GetMouseCursor());
    if (!first_ && shape == shown_) return;
    first_ = false;
    shown_ = shape;
    if (shape == PointerShape::Hidden) {
        SDL_ShowCursor(SDL_DISABLE);
        hidden_ = true;
        return;
    }
    if (SDL_Cursor* c = cursor_for(shape)) SDL_SetCursor(c);
    if (hidden_) {
        SDL_ShowCursor(SDL_ENABLE);
        hidden_ = false;
    }
}

}  // namespace velto::gui
