#include "velto/gui/input_feeder.h"

#include <SDL.h>
#include <imgui.h>

#include <cfloat>
#include <set>

namespace velto::gui {

void InputFeeder::take_frame_events(std::deque<InputEvent>& pending, std::vector<InputEvent>& out) {
    std::set<int> keys_changed;
    std::set<int> buttons_changed;
    bool button_changed = false;
    while (!pending.empty()) {
        const InputEvent& e = pending.front();
        bool stop = false;
        if (auto* k = std::get_if<KeyEvent>(&e.data)) {
            if (!k->repeat) stop = !keys_changed.insert(k->physical).second;
        } else if (auto* b = std::get_if<PointerButtonEvent>(&e.data)) {
            stop = !buttons_changed.insert(static_cast<int>(b->button)).second;
            button_changed = true;
        } else if (std::holds_alternative<PointerMovedEvent>(e.data) ||
                   std::holds_alternative<WheelEvent>(e.data) ||
                   std::holds_alternative<PointerGoneEvent>(e.data)) {
            stop = button_changed;
        }
        if (stop) break;
        out.push_back(std::move(pending.front()));
        pending.pop_front();
    }
}

void InputFeeder::release_all() {
    keys_.reset();
    hidden_.reset();
    for (bool& b : buttons_) b = false;
}

void InputFeeder::hide_key(ImGuiIO& io, int physical) {
    if (physical < 0 || physical >= kKeyCount) return;
    const auto i = static_cast<std::size_t>(physical);
    hidden_.set(i);
    io.KeysDown[physical] = false;
    io.KeysDownDuration[physical] = -1.0f;
}

void InputFeeder::feed(ImGuiIO& io, const std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
        if (auto* k = std::get_if<KeyEvent>(&e.data)) {
            if (k->repeat || k->physical < 0 || k->physical >= kKeyCount) continue;
            const auto i = static_cast<std::size_t>(k->physical);
            keys_.set(i, k->pressed);
            if (!k->pressed) hidden_.reset(i);
        } else if (auto* t = std::get_if<TextEvent>(&e.data)) {
            io.AddInputCharactersUTF8(t->text.c_str());
        } else if (auto* m = std::get_if<PointerMovedEvent>(&e.data)) {
            pointer_ = m->pos;
            pointer_known_ = true;
        } else if (auto* b = std::get_if<PointerButtonEvent>(&e.data)) {
            pointer_ = b->pos;
            pointer_known_ = true;
            buttons_[static_cast<int>(b->button)] = b->pressed;
        } else if (std::holds_alternative<PointerGoneEvent>(e.data)) {
            pointer_known_ = false;
        } else if (auto* w = std::get_if<WheelEvent>(&e.data)) {
            io.MouseWheel += w->delta.y;
            io.MouseWheelH += w->delta.x;
        } else if (auto* f = std::get_if<FocusEvent>(&e.data)) {
            io.AddFocusEvent(f->focused);
            if (!f->focused) release_all();
        }
        // Copy, cut and paste travel as key chords too; ImGui reads those.
    }

    for (int i = 0; i < kKeyCount; ++i) {
        const auto u = static_cast<std::size_t>(i);
        io.KeysDown[i] = keys_[u] && !hidden_[u];
    }
    auto down = [this](SDL_Scancode a, SDL_Scancode b) {
        return keys_[static_cast<std::size_t>(a)] || keys_[static_cast<std::size_t>(b)];
    };
    io.KeyCtrl = down(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
    io.KeyShift = down(SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
    io.KeyAlt = down(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
    io.KeySuper = down(SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI);
    for (int i = 0; i < 5; ++i) io.MouseDown[i] = buttons_[i];
    io.MousePos = pointer_known_ ? ImVec2(pointer_.x, pointer_.y) : ImVec2(-FLT_MAX, -FLT_MAX);
}

}  // namespace velto::gui
