// Repaint requests that any thread may make. Job threads hold a
// RepaintNotifier instead of the GUI context, which only the window's thread
// touches.
#pragma once

#include <chrono>
#include <memory>

namespace velto::gui {

struct RepaintState;

class RepaintNotifier {
public:
    RepaintNotifier() = default;  // requests through an empty notifier are dropped
    explicit RepaintNotifier(std::shared_ptr<RepaintState> state) : state_(std::move(state)) {}

    // Wakes the window's loop for a frame as soon as possible.
    void request_repaint() const;
    // Asks for a frame no later than `delay` from now; an earlier request stands.
    void request_repaint_after(std::chrono::milliseconds delay) const;

    bool valid() const { return state_ != nullptr; }

private:
    std::shared_ptr<RepaintState> state_;
};

}  // namespace velto::gui
