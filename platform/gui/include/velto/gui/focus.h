// Keyboard focus of our own widgets. ImGui 1.86 runs with its keyboard
// navigation off, so focus is kept here: widgets that take focus register in
// drawing order each pass; Tab and Shift+Tab move the focus along that order
// and Escape leaves it, unless the focused widget's lock filter keeps those
// keys for itself. An active ImGui text field counts as the focused widget.
#pragma once

#include <optional>

#include "velto/gui/frame.h"

namespace velto::gui {

// The keys a focused widget keeps instead of letting them move the focus.
struct EventFilter {
    bool tab = false;
    bool horizontal_arrows = false;
    bool vertical_arrows = false;
    bool escape = false;
};

// Called by a widget that can take the keyboard focus, each pass it is drawn.
void register_focusable(Context& ctx, Id id);

std::optional<Id> focused_widget(Context& ctx);
bool has_focus(Context& ctx, Id id);
// Takes effect at the end of the pass; the last request wins.
void request_focus(Context& ctx, Id id);
// Gives up the focus when `id` holds it.
void surrender_focus(Context& ctx, Id id);

// The filter of the focused widget lasts while it keeps the focus.
void set_focus_lock_filter(Context& ctx, Id id, EventFilter filter);
EventFilter focus_lock_filter(Context& ctx, Id id);

// An ImGui text field is being edited.
bool text_field_has_focus();
// A Tab or arrow press of this frame that the toolkit's focus navigation will
// use (not kept by the focused widget).
bool focus_navigation_pending(Context& ctx);

// Whether focus is shown with a ring: set by keyboard navigation, cleared by a
// pointer press.
bool keyboard_focus_visible(Context& ctx);
void show_keyboard_focus(Context& ctx);

// Run by the frame driver at the end of every pass: applies requests and the
// frame's Tab and Escape presses.
void focus_end_pass(Context& ctx);

}  // namespace velto::gui
