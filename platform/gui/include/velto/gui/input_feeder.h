// Writes the frame's input events into ImGui's state. ImGui 1.86 keeps input
// as state, not as a queue, so a press and a release of the same key within
// one frame would cancel out: take_frame_events() stops before an event that
// would change a key or button a second time, or a pointer move or wheel step
// after a button change; the rest waits for the next frame.
#pragma once

#include <bitset>
#include <deque>
#include <vector>

#include "velto/gui/input.h"

struct ImGuiIO;

namespace velto::gui {

class InputFeeder {
public:
    static constexpr int kKeyCount = 512;  // ImGuiIO::KeysDown, indexed by SDL scancode

    // Moves this frame's share of `pending` (front first) into `out`.
    static void take_frame_events(std::deque<InputEvent>& pending, std::vector<InputEvent>& out);

    // Applies the events to the feeder's own state and writes all of it into
    // `io`; call after the back-end's NewFrame, which overwrites the pointer.
    void feed(ImGuiIO& io, const std::vector<InputEvent>& events);

    // A key press consumed by the application: ImGui no longer sees the key
    // this frame, and not until it is released and pressed again.
    void hide_key(ImGuiIO& io, int physical);

    bool key_down(int physical) const {
        return physical >= 0 && physical < kKeyCount && keys_[static_cast<std::size_t>(physical)];
    }
    Vec2 pointer() const { return pointer_; }
    bool pointer_known() const { return pointer_known_; }

private:
    void release_all();

    std::bitset<kKeyCount> keys_;
    std::bitset<kKeyCount> hidden_;
    bool buttons_[5] = {};
    Vec2 pointer_;
    bool pointer_known_ = false;
};

}  // namespace velto::gui
