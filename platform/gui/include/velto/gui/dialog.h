// Blocking dialogs drawn over a backdrop that covers the window. A dialog
// answers "closed" on a click on its backdrop, on a close request made inside
// it, or on Escape when it is the top-most dialog. ImGui's modal pop-ups
// never close on a backdrop click, hence this module.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace velto::gui {

class Context;

struct DialogOptions {
    ImVec2 size{0, 0};  // 0 on an axis: fit the content
    bool close_on_backdrop = true;
    bool close_on_escape = true;
    float rounding = 10.0f;
    ImU32 backdrop = 0;           // 0: the style's dim colour
    std::string title{};          // accessible name
    std::string automation_id{};  // for the accessibility node
};

enum class DialogOutcome : unsigned char { Open, Closed };

// begin_dialog always opens the dialog's window: draw its content, then
// call end_dialog, whose answer tells whether it closed in this pass.
void begin_dialog(Context& ctx, std::string_view id, const DialogOptions& options = {});
// Inside a dialog (a Cancel or a close button): the dialog closes at its end_dialog.
void request_dialog_close(Context& ctx);
DialogOutcome end_dialog(Context& ctx);

// True when a dialog was open in the previous pass: the rest of the window
// is behind a backdrop and should not take keys.
bool dialog_open(Context& ctx);

}  // namespace velto::gui
