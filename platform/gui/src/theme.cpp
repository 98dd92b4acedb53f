#include "velto/gui/theme.h"

#include <gio/gio.h>

#include <cstring>

namespace velto::gui {

namespace {

constexpr ImU32 rgb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return IM_COL32(r, g, b, a);
}

const Palette kDark{
    .window_bg = rgb(0x1E, 0x1F, 0x22),
    .surface = rgb(0x26, 0x27, 0x2B),
    .surface_raised = rgb(0x2F, 0x31, 0x36),
    .border = rgb(0x3C, 0x3E, 0x44),
    .text = rgb(0xE8, 0xE9, 0xEC),
    .text_muted = rgb(0xA6, 0xA9, 0xB0),
    .text_disabled = rgb(0x6B, 0x6E, 0x76),
    .accent = rgb(0x4C, 0x8D, 0xF6),
    .accent_hover = rgb(0x66, 0x9E, 0xF8),
    .accent_active = rgb(0x36, 0x74, 0xDB),
    .on_accent = rgb(0xFF, 0xFF, 0xFF),
    .selection = rgb(0x4C, 0x8D, 0xF6, 0x60),
    .danger = rgb(0xEF, 0x5B, 0x5B),
    .warning = rgb(0xF2, 0xB1, 0x3C),
    .success = rgb(0x4C, 0xC3, 0x7A),
    .backdrop = rgb(0x00, 0x00, 0x00, 0x8C),
    .shadow = rgb(0x00, 0x00, 0x00, 0x70),
    .focus_ring = rgb(0x7F, 0xB0, 0xFF),
};

const Palette kLight{
    .window_bg = rgb(0xF5, 0xF6, 0xF8),
    .surface = rgb(0xFF, 0xFF, 0xFF),
    .surface_raised = rgb(0xFF, 0xFF, 0xFF),
    .border = rgb(0xD9, 0xDC, 0xE1),
    .text = rgb(0x1F, 0x23, 0x28),
    .text_muted = rgb(0x5F, 0x66, 0x70),
    .text_disabled = rgb(0xA0, 0xA5, 0xAD),
    .accent = rgb(0x1F, 0x6F, 0xEB),
    .accent_hover = rgb(0x3B, 0x82, 0xF0),
    .accent_active = rgb(0x17, 0x5C, 0xC8),
    .on_accent = rgb(0xFF, 0xFF, 0xFF),
    .selection = rgb(0x1F, 0x6F, 0xEB, 0x40),
    .danger = rgb(0xD9, 0x30, 0x25),
    .warning = rgb(0xC7, 0x7C, 0x02),
    .success = rgb(0x1A, 0x7F, 0x37),
    .backdrop = rgb(0x10, 0x14, 0x1A, 0x66),
    .shadow = rgb(0x10, 0x14, 0x1A, 0x38),
    .focus_ring = rgb(0x1F, 0x6F, 0xEB),
};

ImVec4 v(ImU32 c) {
    return ImGui::ColorConvertU32ToFloat4(c);
}
ImVec4 with_alpha(ImU32 c, float a) {
    ImVec4 out = v(c);
    out.w = a;
    return out;
}

}  // namespace

std::optional<bool> system_prefers_dark() {
    // g_settings_new aborts the process on a missing schema or key, so both
    // are looked up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return std::nullopt;
    std::optional<bool> answer;
    if (g_settings_schema_has_key(schema, "color-scheme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* value = g_settings_get_string(settings, "color-scheme");
        answer = value && std::strcmp(value, "prefer-dark") == 0;
        g_free(value);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return answer;
}

Theme resolve_theme(std::uint8_t byte, const std::function<std::optional<bool>()>& prefers_dark) {
    if (byte == kThemeDark) return Theme::Dark;
    if (byte == kThemeLight) return Theme::Light;
    std::optional<bool> dark = prefers_dark ? prefers_dark() : std::nullopt;
    if (!dark) return kFallbackTheme;
    return *dark ? Theme::Dark : Theme::Light;
}

const Palette& palette(Theme theme) {
    return theme == Theme::Dark ? kDark : kLight;
}

Shadow window_shadow(Theme theme) {
    return Shadow{{0, 6}, 18.0f, 8, theme == Theme::Dark ? IM_COL32(0, 0, 0, 110) : IM_COL32(16, 20, 26, 56)};
}

Shadow popup_shadow(Theme theme) {
    return Shadow{{0, 3}, 10.0f, 5, theme == Theme::Dark ? IM_COL32(0, 0, 0, 90) : IM_COL32(16, 20, 26, 40)};
}

ImGuiStyle make_style(Theme theme, float scale) {
    const Palette& p = palette(theme);
    ImGuiStyle s;
    if (theme == Theme::Dark)
        ImGui::StyleColorsDark(&s);
    else
        ImGui::StyleColorsLight(&s);
    s.WindowRounding = 8;
    s.ChildRounding = 6;
    s.FrameRounding = 6;
    s.PopupRounding = 6;
    s.ScrollbarRounding = 6;
    s.GrabRounding = 4;
    s.TabRounding = 6;
    s.WindowBorderSize = 1;
    s.FrameBorderSize = 1;
    s.PopupBorderSize = 1;
    s.WindowPadding = {12, 12};
    s.FramePadding = {8, 5};
    s.ItemSpacing = {8, 6};
    s.ScrollbarSize = 12;

    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = v(p.text);
    c[ImGuiCol_TextDisabled] = v(p.text_disabled);
    c[ImGuiCol_WindowBg] = v(p.window_bg);
    c[ImGuiCol_ChildBg] = with_alpha(p.surface, 0.0f);
    c[ImGuiCol_PopupBg] = v(p.surface_raised);
    c[ImGuiCol_Border] = v(p.border);
    c[ImGuiCol_BorderShadow] = with_alpha(p.shadow, 0.0f);
    c[ImGuiCol_FrameBg] = v(p.surface);
    c[ImGuiCol_FrameBgHovered] = with_alpha(p.accent, 0.12f);
    c[ImGuiCol_FrameBgActive] = with_alpha(p.accent, 0.20f);
    c[ImGuiCol_TitleBg] = v(p.surface);
    c[ImGuiCol_TitleBgActive] = v(p.surface_raised);
    c[ImGuiCol_MenuBarBg] = v(p.surface);
    c[ImGuiCol_CheckMark] = v(p.accent);
    c[ImGuiCol_SliderGrab] = v(p.accent);
    c[ImGuiCol_SliderGrabActive] = v(p.accent_active);
    c[ImGuiCol_Button] = v(p.surface);
    c[ImGuiCol_ButtonHovered] = with_alpha(p.accent, 0.15f);
    c[ImGuiCol_ButtonActive] = with_alpha(p.accent, 0.28f);
    c[ImGuiCol_Header] = with_alpha(p.accent, 0.18f);
    c[ImGuiCol_HeaderHovered] = with_alpha(p.accent, 0.12f);
    c[ImGuiCol_HeaderActive] = with_alpha(p.accent, 0.26f);
    c[ImGuiCol_Separator] = v(p.border);
    c[ImGuiCol_TextSelectedBg] = v(p.selection);
    c[ImGuiCol_DragDropTarget] = v(p.accent);
    c[ImGuiCol_NavHighlight] = v(p.focus_ring);
    c[ImGuiCol_ModalWindowDimBg] = v(p.backdrop);
    c[ImGuiCol_Tab] = v(p.surface);
    c[ImGuiCol_TabHovered] = with_alpha(p.accent, 0.15f);
    c[ImGuiCol_TabActive] = v(p.surface_raised);
    c[ImGuiCol_PlotHistogram] = v(p.accent);
    if (scale > 0.0f && scale != 1.0f) s.ScaleAllSizes(scale);
    return s;
}

ThemeState::ThemeState(std::function<std::optional<bool>()> prefers_dark, std::chrono::milliseconds interval)
    : prefers_dark_(std::move(prefers_dark)), interval_(interval) {}

Theme ThemeState::apply(std::uint8_t byte, float scale) {
    auto cached_reader = [this]() -> std::optional<bool> {
        auto now = std::chrono::steady_clock::now();
        if (last_read_ == std::chrono::steady_clock::time_point{} || now - last_read_ >= interval_) {
            cached_ = prefers_dark_ ? prefers_dark_() : std::nullopt;
            last_read_ = now;
        }
        return cached_;
    };
    Theme theme = resolve_theme(byte, cached_reader);
    if (!installed_ || theme != current_ || scale != scale_) {
        ImGui::GetStyle() = make_style(theme, scale);
        installed_ = true;
        current_ = theme;
        scale_ = scale;
    }
    return theme;
}

}  // namespace velto::gui
