// The GPU abstraction the window draws through: which back-ends it may use,
// which adapter it picks, the device it made, and how that device reports a
// loss or an error nobody caught.
//
// On Linux every usable back-end is OpenGL 3.3 core made through SDL; the
// software adapter is Mesa's CPU renderer (llvmpipe). Vulkan is named so
// that plans can ask for it, and fails at start with a clear text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace velto::gpu {

// The kind of graphics API an adapter is driven through.
enum class BackendKind : std::uint8_t { Empty, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

// Bit set of back-ends the abstraction may try.
enum Backends : std::uint8_t {
    kBackendNone = 0,
    kBackendVulkan = 1u << 0,
    kBackendMetal = 1u << 1,
    kBackendDx12 = 1u << 2,
    kBackendGl = 1u << 3,
    kBackendAll = kBackendVulkan | kBackendMetal | kBackendDx12 | kBackendGl,
};

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// Names as this abstraction writes them in logs ("Gl", "Vulkan"; "Cpu", ...).
std::string_view backend_kind_name(BackendKind kind);
std::string_view device_type_name(DeviceType type);

struct AdapterInfo {
    std::string name;         // GL_RENDERER
    std::string vendor;       // GL_VENDOR
    DeviceType device_type = DeviceType::Other;
    BackendKind backend = BackendKind::Empty;
    std::string driver;       // e.g. "Mesa"
    std::string driver_info;  // GL_VERSION
};

// Renderer names of CPU implementations (llvmpipe, softpipe, lavapipe, swrast).
bool is_software_renderer(std::string_view renderer);

// Picks one of the offered adapters (its index), or fails with a text that
// becomes the start failure of the window.
using AdapterSelector =
    std::function<std::expected<std::size_t, std::string>(std::span<const AdapterInfo> adapters)>;

struct Options {
    std::uint8_t backends = kBackendAll;
    AdapterSelector adapter_selector;  // empty: the first adapter offered
};

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };
std::string_view device_lost_reason_name(DeviceLostReason reason);  // "Unknown", "Destroyed"

struct GpuError {
    enum class Kind : std::uint8_t { OutOfMemory, Validation, Internal };
    Kind kind = Kind::Internal;
    std::string description;
};

using DeviceLostCallback = std::function<void(DeviceLostReason reason, std::string_view message)>;
using UncapturedErrorHandler = std::function<void(const GpuError& error)>;

// What the window creation needs to know before it makes the SDL window.
struct Preparation {
    std::uint32_t window_flags = 0;  // SDL_WINDOW_OPENGL, ...
    AdapterInfo chosen;              // the adapter the selector picked (as offered)
    bool software = false;           // Mesa's CPU renderer was asked for
};

// Runs the back-end choice and the adapter selector, and sets what must be set
// before the first window exists (GL attributes; LIBGL_ALWAYS_SOFTWARE and
// GALLIUM_DRIVER for the software adapter). Call after SDL_Init(SDL_INIT_VIDEO)
// and before SDL_CreateWindow. The error is the text of a failed start.
std::expected<Preparation, std::string> prepare(const Options& options);

// An OpenGL context bound to one window, with its adapter description and its
// reporting of losses and uncaught errors.
class Device {
public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const AdapterInfo& adapter() const { return adapter_; }
    int max_texture_side() const { return max_texture_side_; }
    // True when the driver granted reset notification (never under Xvfb).
    bool reset_notification() const { return reset_notification_; }

    // Each replaces the one set before. Callable from any thread; the
    // callbacks themselves may run on any thread.
    void set_device_lost_callback(DeviceLostCallback callback);
    void set_uncaptured_error_handler(UncapturedErrorHandler handler);

    // Told of a loss after the callback, whatever callback the application
    // set (the shell wakes its loop with it).
    void set_loss_observer(std::function<void()> observer);

    // Presents the frame, then asks the driver whether the context was lost;
    // a loss is reported once to the device-loss callback. False once lost.
    bool present();
    bool lost() const;
    // The text of the loss, once lost.
    std::string lost_message() const;

    // Reports a loss as if the driver had (for the start-up's simulation of a
    // lost device); any thread.
    void simulate_loss(std::string_view message);

    // Reports an error no caller caught (the KHR_debug callback lands here).
    void report_uncaptured(const GpuError& error);

    SDL_Window* window() const { return window_; }
    void* gl_context() const { return gl_context_; }

private:
    friend std::expected<std::unique_ptr<Device>, std::string> create_device(SDL_Window*,
                                                                            const Preparation&);
    Device() = default;
    void report_loss(DeviceLostReason reason, std::string_view message);

    SDL_Window* window_ = nullptr;
    void* gl_context_ = nullptr;
    AdapterInfo adapter_;
    int max_texture_side_ = 0;
    bool reset_notification_ = false;
    bool debug_installed_ = false;

    mutable std::mutex mutex_;  // guards the callbacks and lost_
    DeviceLostCallback lost_callback_;
    UncapturedErrorHandler error_handler_;
    std::function<void()> loss_observer_;
    bool lost_ = false;
    std::string lost_message_;
};

// Makes the OpenGL context of `window` (created with prepare()'s flags), makes
// it current, reads the adapter and installs the KHR_debug callback. The error
// is the text of a failed start (SDL's reason included).
std::expected<std::unique_ptr<Device>, std::string> create_device(SDL_Window* window,
                                                                 const Preparation& preparation);

}  // namespace velto::gpu
