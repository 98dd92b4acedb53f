// Tooltips that appear once the pointer has rested on a widget, enabled or
// disabled, for a short delay (ImGui shows them at once).
#pragma once

#include <functional>
#include <string_view>

namespace velto::gui {

class Context;

inline constexpr float kTooltipDelay = 0.5f;  // seconds

// Call right after the widget. Returns true when the tooltip was shown.
bool item_tooltip(Context& ctx, std::string_view text, float delay = kTooltipDelay);
// The same with drawn content instead of a text.
bool item_tooltip_with(Context& ctx, const std::function<void()>& content, float delay = kTooltipDelay);

// The rule itself: given whether the widget `id` is hovered in this pass,
// true once it has been hovered without a break for `delay` seconds of the
// toolkit clock. A pass without the widget breaks the hover. While waiting it
// asks for a repaint when the delay runs out, so an idle window shows it.
bool hover_delay_elapsed(Context& ctx, unsigned id, bool hovered, float delay);

}  // namespace velto::gui
