// Text fields, single- or multi-line, with a hint shown while empty (ImGui
// has none for multi-line fields) and the cursor and selection readable and
// settable from outside.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace velto::gui {

class Context;

// Byte offsets into the text; start == end when nothing is selected.
struct TextCursor {
    int cursor = 0;
    int selection_start = 0;
    int selection_end = 0;
    bool operator==(const TextCursor&) const = default;
};

struct TextFieldOptions {
    std::string_view hint{};
    bool multiline = false;
    ImVec2 size{0, 0};  // multi-line: 0 on an axis takes ImGui's default
    ImGuiInputTextFlags flags = 0;
    std::string_view label{};          // accessible name (the hint when empty)
    std::string_view automation_id{};  // for the accessibility node
};

struct TextFieldResult {
    bool changed = false;              // the text changed in this pass
    bool active = false;               // the field has the keyboard
    bool submitted = false;            // Enter in a single-line field
    std::optional<TextCursor> cursor;  // while active
};

TextFieldResult text_field(Context& ctx, std::string_view id, std::string& text,
                           const TextFieldOptions& options = {});

// Both calls name the field as text_field does, inside the same window and
// id stack (they need a current window).
// Asks the field `id` to take the
// keyboard and put its cursor and selection there, clamped to the text and
// moved back to a character boundary. Applied in the field's next pass.
void set_text_cursor(Context& ctx, std::string_view id, TextCursor cursor);
// The cursor and selection the field had when its last pass ended.
std::optional<TextCursor> text_cursor(Context& ctx, std::string_view id);

}  // namespace velto::gui
