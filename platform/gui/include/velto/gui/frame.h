// The toolkit context and the frame driver.
//
// A frame runs one pass, or two when the first asks to be discarded: the
// discarded pass ends without being drawn and the second runs again with no
// new input. Named hooks run at the beginning and at the end of every pass.
// Only the window's thread touches a Context; other threads hold its
// RepaintNotifier.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/gui/a11y.h"
#include "velto/gui/input.h"
#include "velto/gui/memory.h"
#include "velto/gui/repaint.h"
#include "velto/gui/screenshot.h"

struct SDL_Window;

namespace velto::gpu {
class Device;
}

namespace velto::gui {

class Context;

using PassHook = std::function<void(Context& ctx)>;

// Commands to the window, carried out by the shell between frames.
struct ViewportCommand {
    enum class Kind : std::uint8_t {
        Close,          // close the window (as the user's close would, but not cancellable)
        CancelClose,    // answered to a close request: keep the window open
        Minimized,      // value: true minimises, false restores
        Maximized,      // value: true maximises, false restores
        Focus,          // raise and give the keyboard focus
        Title,          // text
        RequestAttention,
    };
    Kind kind = Kind::Close;
    bool value = false;
    std::string text;

    static ViewportCommand close() { return {Kind::Close, false, {}}; }
    static ViewportCommand cancel_close() { return {Kind::CancelClose, false, {}}; }
    static ViewportCommand minimized(bool on) { return {Kind::Minimized, on, {}}; }
    static ViewportCommand maximized(bool on) { return {Kind::Maximized, on, {}}; }
    static ViewportCommand focus() { return {Kind::Focus, false, {}}; }
    static ViewportCommand title(std::string t) { return {Kind::Title, false, std::move(t)}; }
    static ViewportCommand request_attention() { return {Kind::RequestAttention, false, {}}; }
};

// What the window looks like to the application this frame.
struct ViewportInfo {
    bool close_requested = false;  // the user asked to close; cancel with CancelClose
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    Vec2 inner_size;
    float scale = 1.0f;  // from the desktop's Xft.dpi / 96
};

class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Hooks keep their names; a hook of the same name and kind replaces the
    // earlier one.
    void add_begin_pass_hook(std::string name, PassHook hook);
    void add_end_pass_hook(std::string name, PassHook hook);
    // Runs before each frame, outside any ImGui frame: the place to rebuild
    // the font atlas or upload textures handed over by workers.
    void add_between_frames_hook(std::string name, PassHook hook);

    // Passes that have ended (drawn or discarded) since the window opened.
    std::uint64_t completed_passes() const { return completed_passes_; }
    // Index of the pass inside the current frame: 0, or 1 after a discard.
    int pass_in_frame() const { return pass_in_frame_; }
    std::uint64_t frame_number() const { return frame_number_; }

    // Asks that the current pass be thrown away and the frame laid out again
    // before anything is shown. Ignored during the second pass of a frame.
    void request_discard(std::string reason);
    bool discard_requested() const { return discard_reason_.has_value(); }
    bool will_discard() const { return discard_requested() && pass_in_frame_ == 0; }

    void request_repaint() const { notifier_.request_repaint(); }
    void request_repaint_after(std::chrono::milliseconds delay) const {
        notifier_.request_repaint_after(delay);
    }
    const RepaintNotifier& repaint_notifier() const { return notifier_; }

    void send_viewport_command(ViewportCommand command) { commands_.push_back(std::move(command)); }
    std::vector<ViewportCommand> take_viewport_commands();
    const ViewportInfo& viewport() const { return viewport_; }
    ViewportInfo& viewport_mut() { return viewport_; }

    // The drawn frame, read back before it is shown; the receiver is called
    // on the window's thread after the next drawn frame.
    using ScreenshotReceiver = std::function<void(std::expected<Screenshot, std::string>)>;
    void request_screenshot(ScreenshotReceiver receiver) { screenshots_.push_back(std::move(receiver)); }
    std::vector<ScreenshotReceiver> take_screenshot_requests() {
        std::vector<ScreenshotReceiver> out;
        out.swap(screenshots_);
        return out;
    }

    InputQueue& input() { return input_; }
    const InputQueue& input() const { return input_; }
    Memory& memory() { return memory_; }
    A11yTree& a11y() { return a11y_; }
    const A11yTree& a11y() const { return a11y_; }

    // The native window and the GPU device, when the shell made them.
    SDL_Window* native_window() const { return window_; }
    gpu::Device* gpu_device() const { return device_; }

    // Set up by the shell (or by tests driving frames themselves).
    void attach(SDL_Window* window, gpu::Device* device, RepaintNotifier notifier);

private:
    friend class FrameDriver;
    struct NamedHook {
        std::string name;
        PassHook hook;
    };
    static void add_hook(std::vector<NamedHook>& hooks, std::string name, PassHook hook);

    std::vector<NamedHook> begin_hooks_;
    std::vector<NamedHook> end_hooks_;
    std::vector<NamedHook> between_hooks_;
    std::uint64_t completed_passes_ = 0;
    std::uint64_t frame_number_ = 0;
    int pass_in_frame_ = 0;
    std::optional<std::string> discard_reason_;
    RepaintNotifier notifier_;
    std::vector<ViewportCommand> commands_;
    std::vector<ScreenshotReceiver> screenshots_;
    ViewportInfo viewport_;
    InputQueue input_;
    Memory memory_;
    A11yTree a11y_;
    SDL_Window* window_ = nullptr;
    gpu::Device* device_ = nullptr;
};

// Runs the passes of one frame inside an ImGui context that already exists.
// `feed_input` writes the frame's input into ImGui (only before the first
// pass); `update` is the application's pass. Returns true when the last pass
// was rendered (ImGui::Render called; the caller draws ImGui::GetDrawData()).
class FrameDriver {
public:
    struct Steps {
        std::function<void()> new_frame;   // back-end NewFrame calls, before ImGui::NewFrame
        std::function<void()> feed_input;  // first pass only, after new_frame
        std::function<void(Context&)> update;
    };
    static bool run_frame(Context& ctx, const Steps& steps);
};

}  // namespace velto::gui
