// Drag-and-drop of typed values between widgets of the window. ImGui's
// payload holds bytes only, so the value waits in a side slot of the
// context and the payload carries a token naming it.
#pragma once

#include <imgui.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velto/gui/frame.h"

namespace velto::gui {

namespace detail {
struct DragSlot {
    std::uint64_t token = 0;
    std::string type;
    std::any value;
};
DragSlot& drag_slot(Context& ctx);
// Stores the value (keeping the token of a drag in progress) and sets the
// ImGui payload; call between BeginDragDropSource and EndDragDropSource.
void set_drag_value(Context& ctx, std::string_view type, std::any value);
// The slot's value when the payload under the pointer is ours and of this type.
const std::any* drop_value(Context& ctx, const ImGuiPayload* payload, std::string_view type);
}  // namespace detail

// After the widget: when a drag starts from it (or goes on), stores `value`
// and returns true; then draw the preview shown under the pointer and call
// end_drag_source(). Types are short tags (at most 32 bytes).
template <class T>
bool begin_drag_source(Context& ctx, std::string_view type, T value, ImGuiDragDropFlags flags = 0) {
    if (!ImGui::BeginDragDropSource(flags)) return false;
    detail::set_drag_value(ctx, type, std::any(std::move(value)));
    return true;
}
inline void end_drag_source() {
    ImGui::EndDragDropSource();
}

// What a drop target sees of a drag of its type hovering it.
template <class T>
struct DropOffer {
    const T* value = nullptr;
    bool delivered = false;  // the button was released over the target
};

// After the widget: while a drag of `type` hovers it, the value (delivered
// false); on release, the value with delivered true. None otherwise, and
// none when the dragged value is not a T.
template <class T>
std::optional<DropOffer<T>> drop_target(Context& ctx, std::string_view type,
                                        ImGuiDragDropFlags flags = ImGuiDragDropFlags_AcceptBeforeDelivery) {
    if (!ImGui::BeginDragDropTarget()) return std::nullopt;
    std::string tag(type);
    const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(tag.c_str(), flags);
    std::optional<DropOffer<T>> offer;
    if (const std::any* v = detail::drop_value(ctx, payload, type))
        if (const T* typed = std::any_cast<T>(v)) offer = DropOffer<T>{typed, payload->IsDelivery()};
    ImGui::EndDragDropTarget();
    return offer;
}

// The value being dragged, for code that looks at a drag without being a
// target (a row that highlights while the pointer is elsewhere).
template <class T>
const T* dragged_value(Context& ctx, std::string_view type) {
    const std::any* v = detail::drop_value(ctx, ImGui::GetDragDropPayload(), type);
    return v ? std::any_cast<T>(v) : nullptr;
}

}  // namespace velto::gui
