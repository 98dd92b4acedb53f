#include "velto/gui/dnd.h"

#include <cstring>

namespace velto::gui::detail {

namespace {
const Id kSlotId = 0x646e6431u;  // fixed key of the slot in the temporary memory
std::uint64_t next_token = 0;
}  // namespace

DragSlot& drag_slot(Context& ctx) {
    return ctx.memory().temp_or_insert<DragSlot>(kSlotId);
}

void set_drag_value(Context& ctx, std::string_view type, std::any value) {
    DragSlot& slot = drag_slot(ctx);
    std::string tag(type.substr(0, 32));
    const ImGuiPayload* live = ImGui::GetDragDropPayload();
    bool same_drag = live && live->IsDataType(tag.c_str()) && live->DataSize == sizeof(std::uint64_t) &&
                     std::memcmp(live->Data, &slot.token, sizeof slot.token) == 0 && slot.token != 0;
    if (!same_drag) slot.token = ++next_token;
    slot.type = tag;
    slot.value = std::move(value);
    ImGui::SetDragDropPayload(tag.c_str(), &slot.token, sizeof slot.token, ImGuiCond_Always);
}

const std::any* drop_value(Context& ctx, const ImGuiPayload* payload, std::string_view type) {
    if (!payload || payload->DataSize != sizeof(std::uint64_t)) return nullptr;
    std::string tag(type.substr(0, 32));
    if (!payload->IsDataType(tag.c_str())) return nullptr;
    DragSlot& slot = drag_slot(ctx);
    std::uint64_t token;
    std::memcpy(&token, payload->Data, sizeof token);
    if (token != slot.token || slot.type != tag || !slot.value.has_value()) return nullptr;
    return &slot.value;
}

}  // namespace velto::gui::detail
