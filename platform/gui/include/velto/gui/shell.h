// The window shell: opens the main window, owns the main thread's event loop,
// drives the frames and calls the application object's operations. Returns to
// the caller when the window has closed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/gpu/device.h"
#include "velto/gui/frame.h"
#include "velto/gui/input.h"

union SDL_Event;

namespace velto::gui {

// The key-value storage of the shell (the stored state). The application side
// supplies the implementation; the shell calls it from the window's thread.
class Storage {
public:
    virtual ~Storage() = default;
    virtual std::optional<std::string> get(std::string_view key) const = 0;
    virtual void set(std::string_view key, std::string_view value) = 0;
    virtual void remove(std::string_view key) = 0;
    virtual void flush() = 0;
};

// Key under which the persisted toolkit memory is kept in the storage.
inline constexpr std::string_view kMemoryStorageKey = "velto-gui-memoire";

// The application object's table of operations. Every operation runs on the
// window's thread.
class AppLifecycle {
public:
    virtual ~AppLifecycle() = default;

    // Before each frame's passes, with the frame's input already queued.
    virtual void before_update(Context& ctx) { (void)ctx; }
    // One pass of the interface (twice in a frame whose first pass is discarded).
    virtual void update(Context& ctx) = 0;
    // Writes what the application remembers into the storage. Called every
    // auto_save_interval() and once when the window closes.
    virtual void save(Storage& storage) { (void)storage; }
    // Last call, after the final save; the GL context still exists.
    virtual void on_exit() {}
    virtual std::chrono::milliseconds auto_save_interval() const { return std::chrono::seconds(30); }
    // RGBA in 0..1; the framebuffer is opaque, so alpha is not used.
    virtual std::array<float, 4> clear_color() const { return {0.1f, 0.1f, 0.1f, 1.0f}; }
    // Whether the persisted toolkit memory is written into the storage at saves.
    virtual bool persist_toolkit_memory() const { return true; }
    // Sees the frame's input before anything else and may remove events.
    virtual void raw_input_hook(Context& ctx, InputQueue& input) {
        (void)ctx;
        (void)input;
    }
};

// The native window as the windowing system knows it.
struct NativeHandle {
    enum class Kind : std::uint8_t { None, X11, Wayland };
    Kind kind = Kind::None;
    void* display = nullptr;          // X11 Display*
    unsigned long window = 0;         // X11 Window
};

// What the application creator is given, on the window's thread, after the
// window and its GPU device exist and before the first frame.
struct CreationContext {
    Context& ctx;
    gpu::Device* gpu = nullptr;       // none when the shell renders without the GPU layer
    Storage* storage = nullptr;       // none when nothing is persisted
    NativeHandle native;
};

using AppCreator = std::function<std::unique_ptr<AppLifecycle>(CreationContext& creation)>;

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4
};

struct WindowAttributes {
    std::string title;
    std::optional<IconImage> icon;
    std::optional<Vec2> inner_size;      // logical points
    std::optional<Vec2> min_inner_size;
    std::optional<Vec2> position;        // outer top-left, desktop coordinates
    std::optional<bool> maximized;
    bool resizable = true;
    bool visible = true;
};

// A monitor's work area (its bounds less the panels the window manager
// reserves), in desktop coordinates.
struct MonitorArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The work areas of all monitors, in SDL's display order. Valid while the
// shell runs (the window builder may call it); empty before.
std::vector<MonitorArea> monitor_work_areas();

// A look at every SDL event as the loop takes it, before the shell handles it.
using RawEventHook = std::function<void(const SDL_Event& event)>;

struct WindowOptions {
    WindowAttributes attributes;
    // Applied to the attributes (with any restored position, size and
    // maximised state) just before the window is created.
    std::function<WindowAttributes(WindowAttributes)> window_builder;
    // Hooks on the raw events, called in order.
    std::vector<RawEventHook> event_hooks;
    gpu::Options gpu;
    bool vsync = true;
    // The stored state, and how it is put on disk after each save (the error
    // is logged). Both empty: nothing is remembered.
    std::shared_ptr<Storage> storage;
    std::function<std::optional<std::string>(Storage& storage)> write_storage;
    // Restore the last window position, size and maximised state from the
    // storage and remember them at saves.
    bool persist_window = true;
};

// How a window run ended.
struct RunOutcome {
    enum class Kind : std::uint8_t {
        Closed,  // normal end
        Error,   // the shell reported an error; text is its display form
        Failed,  // an unexpected failure escaped the run; text is its message
    };
    Kind kind = Kind::Closed;
    std::string text;
};

// Opens the window and runs it until it closes. `app_name` names the
// application for the windowing system. Never throws: a failure escaping the
// creator or the application comes back as Failed.
RunOutcome run_native(std::string_view app_name, WindowOptions options, AppCreator creator);

// Start of the error text when the event loop itself could not be made
// (SDL's video subsystem failed to start).
inline constexpr std::string_view kEventLoopErrorPrefix = "boucle d'événements impossible à créer";
bool is_event_loop_failure(std::string_view error_text);

}  // namespace velto::gui
