#include "velto/gui/repaint.h"

#include <SDL.h>

#include "repaint_state.h"

namespace velto::gui {

bool RepaintState::lower_deadline(std::int64_t when) {
    std::int64_t current = deadline_ns.load();
    while (when < current) {
        if (deadline_ns.compare_exchange_weak(current, when)) return true;
    }
    return false;
}

void RepaintState::wake() {
    if (event_type == 0) return;
    if (event_pending.exchange(true)) return;
    std::lock_guard lock(mutex);
    if (!alive) return;
    SDL_Event event{};
    event.type = event_type;
    // SDL_PushEvent is thread-safe and wakes a loop in SDL_WaitEventTimeout.
    if (SDL_PushEvent(&event) == 1)
        wakeups_pushed.fetch_add(1);
    else
        event_pending.store(false);
}

void RepaintState::shut_down() {
    std::lock_guard lock(mutex);
    alive = false;
}

void RepaintNotifier::request_repaint() const {
    if (!state_) return;
    state_->lower_deadline(RepaintState::now_ns());
    state_->wake();
}

void RepaintNotifier::request_repaint_after(std::chrono::milliseconds delay) const {
    if (!state_) return;
    if (delay.count() <= 0) return request_repaint();
    auto when = RepaintState::now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
    // Only a request earlier than the one standing needs the loop to wake and
    // shorten its wait.
    if (state_->lower_deadline(when)) state_->wake();
}

}  // namespace velto::gui
