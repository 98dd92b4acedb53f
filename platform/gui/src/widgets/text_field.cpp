#include "velto/gui/widgets/text_field.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "velto/gui/a11y.h"
#include "velto/gui/frame.h"

namespace velto::gui {

namespace {

struct FieldMemory {
    std::optional<TextCursor> pending;
    std::optional<TextCursor> last;
};

ImGuiID memory_id(ImGuiID field) {
    return ImHashStr("velto.text_field", 0, field);
}

int to_boundary(const char* buf, int len, int pos) {
    pos = std::clamp(pos, 0, len);
    while (pos > 0 && pos < len && (static_cast<unsigned char>(buf[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

struct CallbackData {
    FieldMemory* memory;
    TextCursor seen;
    bool have = false;
};

int on_edit(ImGuiInputTextCallbackData* data) {
    auto* cb = static_cast<CallbackData*>(data->UserData);
    if (cb->memory->pending) {
        const TextCursor& want = *cb->memory->pending;
        data->CursorPos = to_boundary(data->Buf, data->BufTextLen, want.cursor);
        data->SelectionStart = to_boundary(data->Buf, data->BufTextLen, want.selection_start);
        data->SelectionEnd = to_boundary(data->Buf, data->BufTextLen, want.selection_end);
        cb->memory->pending.reset();
    }
    int a = data->SelectionStart, b = data->SelectionEnd;
    cb->seen = {data->CursorPos, std::min(a, b), std::max(a, b)};
    cb->have = true;
    return 0;
}

}  // namespace

TextFieldResult text_field(Context& ctx, std::string_view id_text, std::string& text,
                           const TextFieldOptions& o) {
    std::string label = "##" + std::string(id_text);
    ImGuiID field = ImGui::GetID(label.c_str());
    FieldMemory& m = ctx.memory().temp_or_insert<FieldMemory>(memory_id(field));
    if (m.pending && ImGui::GetActiveID() != field) ImGui::SetKeyboardFocusHere();

    CallbackData cb{&m, {}, false};
    ImGuiInputTextFlags flags = o.flags | ImGuiInputTextFlags_CallbackAlways;
    TextFieldResult r;
    if (o.multiline) {
        r.changed = ImGui::InputTextMultiline(label.c_str(), &text, o.size, flags, on_edit, &cb);
    } else {
        std::string hint(o.hint);
        if (o.size.x > 0.0f) ImGui::SetNextItemWidth(o.size.x);
        r.changed = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), &text, flags, on_edit, &cb);
        r.submitted = (o.flags & ImGuiInputTextFlags_EnterReturnsTrue) && r.changed;
    }
    r.active = ImGui::IsItemActive();
    A11yNode& node =
        add_last_item_node(ctx.a11y(), Role::TextInput, std::string(o.label.empty() ? o.hint : o.label),
                           std::string(o.automation_id));
    node.value = text;
    if (cb.have) {
        r.cursor = cb.seen;
        m.last = cb.seen;
    }
    // ImGui draws no hint in multi-line fields.
    if (o.multiline && text.empty() && !o.hint.empty() && !r.active) {
        ImVec2 at = ImGui::GetItemRectMin();
        ImVec2 pad = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddText({at.x + pad.x, at.y + pad.y},
                                            ImGui::GetColorU32(ImGuiCol_TextDisabled), o.hint.data(),
                                            o.hint.data() + o.hint.size());
    }
    return r;
}

void set_text_cursor(Context& ctx, std::string_view id, TextCursor cursor) {
    std::string label = "##" + std::string(id);
    ImGuiID field = ImGui::GetID(label.c_str());
    ctx.memory().temp_or_insert<FieldMemory>(memory_id(field)).pending = cursor;
}

std::optional<TextCursor> text_cursor(Context& ctx, std::string_view id) {
    std::string label = "##" + std::string(id);
    ImGuiID field = ImGui::GetID(label.c_str());
    if (auto* m = ctx.memory().temp<FieldMemory>(memory_id(field))) return m->last;
    return std::nullopt;
}

}  // namespace velto::gui
