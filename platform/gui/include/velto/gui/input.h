// The frame's input as a list of events. The shell turns SDL events into
// these; the raw-input hook and the application may look at them and remove
// some before widgets see them; the feeder then writes what is left into
// ImGui's state, spreading a press and a release of the same key or button
// over two frames so that neither is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace velto::gui {

// Modifier bits. "command" is Ctrl on this platform.
enum Modifiers : std::uint8_t {
    kModNone = 0,
    kModShift = 1u << 0,
    kModCtrl = 1u << 1,
    kModAlt = 1u << 2,
    kModSuper = 1u << 3,
};

// The command key of shortcuts: Ctrl on this platform.
constexpr bool command_held(std::uint8_t modifiers) { return (modifiers & kModCtrl) != 0; }

struct Vec2 {
    float x = 0;
    float y = 0;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };

struct KeyEvent {
    int physical = 0;   // SDL scancode
    int logical = 0;    // SDL key code (layout-aware)
    std::uint8_t modifiers = kModNone;
    bool pressed = false;
    bool repeat = false;
};
struct TextEvent {
    std::string text;  // UTF-8, committed text
};
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent {
    std::string text;
};
struct PointerMovedEvent {
    Vec2 pos;
};
struct PointerButtonEvent {
    Vec2 pos;
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    std::uint8_t modifiers = kModNone;
    int clicks = 1;
};
struct PointerGoneEvent {};  // the pointer left the window
struct WheelEvent {
    Vec2 delta;  // steps, fractional
    std::uint8_t modifiers = kModNone;
};
struct FocusEvent {
    bool focused = false;
};

struct InputEvent {
    std::uint32_t timestamp_ms = 0;  // SDL_GetTicks clock
    std::variant<KeyEvent, TextEvent, CopyEvent, CutEvent, PasteEvent, PointerMovedEvent,
                 PointerButtonEvent, PointerGoneEvent, WheelEvent, FocusEvent>
        data;
};

// Files dropped on the window during the frame (local paths), and text drops.
struct DroppedFile {
    std::string path;
    std::string text;  // for a text drop; path is empty then
};

// The events of the current frame, in arrival order.
class InputQueue {
public:
    const std::vector<InputEvent>& events() const { return events_; }
    std::vector<InputEvent>& events() { return events_; }
    const std::vector<DroppedFile>& dropped_files() const { return dropped_; }

    // Removes the first press of `logical` whose modifiers are exactly
    // `modifiers` (and its matching release) and reports whether there was one.
    // During a pass the widgets then no longer see the key either.
    bool consume_key(std::uint8_t modifiers, int logical);
    // Removes every press of `logical` with exactly `modifiers` (repeats
    // included) and their releases; returns how many presses there were.
    int consume_all(std::uint8_t modifiers, int logical);
    // Told of every press removed by consume_key (the shell hides it from ImGui).
    void set_consume_listener(std::function<void(const KeyEvent&)> listener) {
        consume_listener_ = std::move(listener);
    }
    // Removes every event for which `drop` answers true.
    void remove_if(const std::function<bool(const InputEvent&)>& drop);

    void push(InputEvent event) { events_.push_back(std::move(event)); }
    void push_dropped(DroppedFile file) { dropped_.push_back(std::move(file)); }
    void clear() {
        events_.clear();
        dropped_.clear();
    }

private:
    std::vector<InputEvent> events_;
    std::vector<DroppedFile> dropped_;
    std::function<void(const KeyEvent&)> consume_listener_;
};

}  // namespace velto::gui
