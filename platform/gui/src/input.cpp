#include "velto/gui/input.h"

#include <algorithm>

namespace velto::gui {

bool InputQueue::consume_key(std::uint8_t modifiers, int logical) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        auto* key = std::get_if<KeyEvent>(&it->data);
        if (!key || !key->pressed || key->logical != logical || key->modifiers != modifiers) continue;
        const KeyEvent removed = *key;
        const int physical = key->physical;
        it = events_.erase(it);
        // The release goes too, so that nothing below sees half a key stroke.
        for (; it != events_.end(); ++it) {
            auto* up = std::get_if<KeyEvent>(&it->data);
            if (up && !up->pressed && up->physical == physical) {
                events_.erase(it);
                break;
            }
        }
        if (consume_listener_) consume_listener_(removed);
        return true;
    }
    return false;
}

int InputQueue::consume_all(std::uint8_t modifiers, int logical) {
    int n = 0;
    while (consume_key(modifiers, logical)) ++n;
    return n;
}

void InputQueue::remove_if(const std::function<bool(const InputEvent&)>& drop) {
    std::erase_if(events_, drop);
}

}  // namespace velto::gui
