// The interface theme: the stored byte (0 dark, 1 light, 2 follow the
// system), the two palettes and the ImGui styles built from them.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "velto/gui/paint.h"  // Shadow

namespace velto::gui {

enum class Theme : std::uint8_t { Dark, Light };

inline constexpr std::uint8_t kThemeDark = 0;
inline constexpr std::uint8_t kThemeLight = 1;
inline constexpr std::uint8_t kThemeSystem = 2;

// The desktop's preference: true for dark, false for light, none when the
// desktop does not say (no GSettings schema with "color-scheme").
std::optional<bool> system_prefers_dark();

// What "system" gives when the desktop does not say.
inline constexpr Theme kFallbackTheme = Theme::Light;

// The theme a stored byte stands for. "System" (and any unknown byte, which
// a damaged setting could hold) asks `prefers_dark`; light when it has no answer.
Theme resolve_theme(std::uint8_t byte, const std::function<std::optional<bool>()>& prefers_dark);

// The colours the interface draws with, beyond ImGui's own style slots.
struct Palette {
    ImU32 window_bg;
    ImU32 surface;         // panels, cards
    ImU32 surface_raised;  // dialogs, menus, floating bars
    ImU32 border;
    ImU32 text;
    ImU32 text_muted;
    ImU32 text_disabled;
    ImU32 accent;
    ImU32 accent_hover;
    ImU32 accent_active;
    ImU32 on_accent;  // text on the accent colour
    ImU32 selection;
    ImU32 danger;
    ImU32 warning;
    ImU32 success;
    ImU32 backdrop;  // behind dialogs
    ImU32 shadow;
    ImU32 focus_ring;
};

const Palette& palette(Theme theme);
// The shadows under floating windows (dialogs, notices) and pop-ups (menus).
Shadow window_shadow(Theme theme);
Shadow popup_shadow(Theme theme);
// The ImGui style of a theme, with sizes multiplied by the interface scale.
ImGuiStyle make_style(Theme theme, float scale);

// Follows the theme byte from frame to frame: reads the desktop at most
// every `interval` while the byte is "system", and installs the style into
// the current ImGui context when the theme or the scale changes.
class ThemeState {
public:
    explicit ThemeState(std::function<std::optional<bool>()> prefers_dark = system_prefers_dark,
                        std::chrono::milliseconds interval = std::chrono::seconds(2));
    // Between frames (or at the start of one, before any widget).
    Theme apply(std::uint8_t byte, float scale);
    Theme current() const { return current_; }
    const Palette& colors() const { return palette(current_); }

private:
    std::function<std::optional<bool>()> prefers_dark_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_read_{};
    std::optional<bool> cached_;
    bool installed_ = false;
    Theme current_ = Theme::Light;
    float scale_ = 0.0f;
};

}  // namespace velto::gui
