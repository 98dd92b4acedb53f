#include "velto/gui/focus.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace velto::gui {

namespace {

// Fixed id of the focus record in the temporary memory.
constexpr Id kFocusStateId = 0x466f6375;  // "Focu"

struct FocusState {
    Id focused = 0;
    std::optional<Id> requested;  // 0: give up the focus
    EventFilter filter;           // of `focused`
    bool ring = false;
    std::vector<Id> order;        // this pass
    std::vector<Id> last_order;   // the pass before
};

FocusState& state(Context& ctx) { return ctx.memory().temp_or_insert<FocusState>(kFocusStateId); }

bool is_press(const InputEvent& e, int logical, std::uint8_t* mods = nullptr) {
    auto* k = std::get_if<KeyEvent>(&e.data);
    if (!k || !k->pressed || k->logical != logical) return false;
    if (mods) *mods = k->modifiers;
    return true;
}

Id imgui_text_field() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || g->ActiveId == 0 || g->InputTextState.ID != g->ActiveId) return 0;
    return g->ActiveId;
}

}  // namespace

void register_focusable(Context& ctx, Id id) {
    FocusState& s = state(ctx);
    if (std::find(s.order.begin(), s.order.end(), id) == s.order.end()) s.order.push_back(id);
}

std::optional<Id> focused_widget(Context& ctx) {
    if (Id text = imgui_text_field()) return text;
    const Id id = state(ctx).focused;
    return id ? std::optional<Id>(id) : std::nullopt;
}

bool has_focus(Context& ctx, Id id) { return id != 0 && focused_widget(ctx) == id; }

void request_focus(Context& ctx, Id id) { state(ctx).requested = id; }

void surrender_focus(Context& ctx, Id id) {
    FocusState& s = state(ctx);
    if (s.focused == id) s.requested = 0;
}

void set_focus_lock_filter(Context& ctx, Id id, EventFilter filter) {
    FocusState& s = state(ctx);
    if (s.focused == id) s.filter = filter;
}

EventFilter focus_lock_filter(Context& ctx, Id id) {
    FocusState& s = state(ctx);
    return s.focused == id ? s.filter : EventFilter{};
}

bool text_field_has_focus() { return imgui_text_field() != 0; }

bool focus_navigation_pending(Context& ctx) {
    FocusState& s = state(ctx);
    if (imgui_text_field()) return false;  // the field takes its keys
    for (const InputEvent& e : ctx.input().events()) {
        if (is_press(e, SDLK_TAB) && !s.filter.tab) return true;
        if ((is_press(e, SDLK_LEFT) || is_press(e, SDLK_RIGHT)) && !s.filter.horizontal_arrows && s.focused)
            return true;
        if ((is_press(e, SDLK_UP) || is_press(e, SDLK_DOWN)) && !s.filter.vertical_arrows && s.focused) return true;
    }
    return false;
}

bool keyboard_focus_visible(Context& ctx) { return state(ctx).ring; }
void show_keyboard_focus(Context& ctx) { state(ctx).ring = true; }

void focus_end_pass(Context& ctx) {
    FocusState& s = state(ctx);
    const Id before = s.focused;
    // Keys count once: in the first pass (a second pass gets no input).
    if (!imgui_text_field() && ctx.pass_in_frame() == 0) {
        for (const InputEvent& e : ctx.input().events()) {
            if (std::holds_alternative<PointerButtonEvent>(e.data) &&
                std::get<PointerButtonEvent>(e.data).pressed)
                s.ring = false;
            std::uint8_t mods = 0;
            if (is_press(e, SDLK_TAB, &mods) && !s.filter.tab && !s.order.empty()) {
                auto it = std::find(s.order.begin(), s.order.end(), s.focused);
                const auto n = static_cast<std::ptrdiff_t>(s.order.size());
                std::ptrdiff_t i = it == s.order.end() ? -1 : it - s.order.begin();
                if (mods & kModShift)
                    i = i <= 0 ? n - 1 : i - 1;
                else
                    i = (i + 1) % n;
                s.focused = s.order[static_cast<std::size_t>(i)];
                s.ring = true;
            } else if (is_press(e, SDLK_ESCAPE) && s.focused && !s.filter.escape) {
                s.focused = 0;
            }
        }
    }
    if (s.requested) {
        s.focused = *s.requested;
        s.requested.reset();
    }
    // A widget no longer drawn cannot keep the focus.
    if (s.focused && std::find(s.order.begin(), s.order.end(), s.focused) == s.order.end() &&
        std::find(s.last_order.begin(), s.last_order.end(), s.focused) == s.last_order.end())
        s.focused = 0;
    if (s.focused != before) s.filter = {};
    s.last_order = std::move(s.order);
    s.order.clear();
}

}  // namespace velto::gui
