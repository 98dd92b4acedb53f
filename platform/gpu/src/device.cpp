#include "velto/gpu/device.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "velto/log.h"

namespace velto::gpu {

namespace {

constexpr std::string_view kTarget = "velto::gpu";

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string gl_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// "4.5 (Core Profile) Mesa 22.3.6" → "Mesa"; otherwise the vendor.
std::string driver_name(const std::string& version, const std::string& vendor) {
    if (version.find("Mesa") != std::string::npos) return "Mesa";
    if (version.find("NVIDIA") != std::string::npos) return "NVIDIA";
    return vendor;
}

DeviceType device_type_of(const std::string& renderer, const std::string& vendor) {
    if (is_software_renderer(renderer)) return DeviceType::Cpu;
    const std::string r = lower(renderer);
    const std::string v = lower(vendor);
    if (r.find("virgl") != std::string::npos || r.find("svga3d") != std::string::npos ||
        r.find("virtio") != std::string::npos)
        return DeviceType::VirtualGpu;
    if (v.find("intel") != std::string::npos || r.find("intel") != std::string::npos)
        return DeviceType::IntegratedGpu;
    if (v.find("nvidia") != std::string::npos || r.find("radeon") != std::string::npos ||
        r.find("amd") != std::string::npos || r.find("nvidia") != std::string::npos)
        return DeviceType::DiscreteGpu;
    return DeviceType::Other;
}

// The adapters this platform can offer before any context exists: the
// system's OpenGL driver, and Mesa's CPU renderer.
std::vector<AdapterInfo> offered_adapters(std::uint8_t backends) {
    std::vector<AdapterInfo> adapters;
    if (backends & kBackendGl) {
        adapters.push_back({.name = "OpenGL", .vendor = {}, .device_type = DeviceType::Other,
                            .backend = BackendKind::Gl, .driver = {}, .driver_info = {}});
        adapters.push_back({.name = "llvmpipe", .vendor = "Mesa", .device_type = DeviceType::Cpu,
                            .backend = BackendKind::Gl, .driver = "Mesa", .driver_info = {}});
    }
    return adapters;
}

void APIENTRY debug_callback(GLenum /*source*/, GLenum type, GLuint /*id*/, GLenum /*severity*/,
                             GLsizei length, const GLchar* message, const void* user) {
    if (type != GL_DEBUG_TYPE_ERROR || user == nullptr) return;
    auto* device = static_cast<Device*>(const_cast<void*>(user));
    std::string text = length >= 0 ? std::string(message, static_cast<std::size_t>(length))
                                   : std::string(message);
    GpuError error;
    error.kind = text.find("GL_OUT_OF_MEMORY") != std::string::npos ||
                         lower(text).find("out of memory") != std::string::npos
                     ? GpuError::Kind::OutOfMemory
                     : GpuError::Kind::Validation;
    error.description = std::move(text);
    device->report_uncaptured(error);
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its driver when the last GL context goes; what the driver
// leaked then shows as "<unknown module>", which no leak suppression can
// name. Sanitizer builds keep the loaded drivers resident so their leaks stay
// attributed (and suppressed as third-party).
void keep_drivers_resident() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                (void)::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void keep_drivers_resident() {}
#endif

using ResetStatusFn = GLenum(APIENTRY*)();
ResetStatusFn g_reset_status = nullptr;

}  // namespace

std::string_view backend_kind_name(BackendKind kind) {
    switch (kind) {
        case BackendKind::Empty: return "Empty";
        case BackendKind::Vulkan: return "Vulkan";
        case BackendKind::Metal: return "Metal";
        case BackendKind::Dx12: return "Dx12";
        case BackendKind::Gl: return "Gl";
        case BackendKind::BrowserWebGpu: return "BrowserWebGpu";
    }
    return "Empty";
}

std::string_view device_type_name(DeviceType type) {
    switch (type) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    return "Other";
}

std::string_view device_lost_reason_name(DeviceLostReason reason) {
    return reason == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

bool is_software_renderer(std::string_view renderer) {
    const std::string r = lower(renderer);
    for (const char* name : {"llvmpipe", "softpipe", "lavapipe", "swrast", "software rasterizer"})
        if (r.find(name) != std::string::npos) return true;
    return false;
}

std::expected<Preparation, std::string> prepare(const Options& options) {
    const bool gl = options.backends & kBackendGl;
    if (!gl) {
        if (options.backends & kBackendVulkan)
            return std::unexpected(std::string(
                "le moteur Vulkan n'est pas encore disponible sous Linux (seul OpenGL l'est)"));
        return std::unexpected(std::string("aucun moteur graphique disponible sur ce système"));
    }
    const std::vector<AdapterInfo> adapters = offered_adapters(options.backends);
    std::size_t index = 0;
    if (options.adapter_selector) {
        auto chosen = options.adapter_selector(adapters);
        if (!chosen) return std::unexpected(chosen.error());
        if (*chosen >= adapters.size())
            return std::unexpected(std::string("adaptateur graphique choisi inexistant"));
        index = *chosen;
    }

    Preparation prep;
    prep.chosen = adapters[index];
    prep.software = prep.chosen.device_type == DeviceType::Cpu;
    if (prep.software) {
        // libGL is loaded with the first OpenGL window, so this still counts.
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    }

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS,
                        SDL_GL_CONTEXT_DEBUG_FLAG | SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    prep.window_flags = SDL_WINDOW_OPENGL;
    return prep;
}

Device::~Device() {
    {
        std::lock_guard lock(mutex_);
        lost_callback_ = nullptr;
        error_handler_ = nullptr;
        loss_observer_ = nullptr;
    }
    if (gl_context_) {
        if (debug_installed_ && SDL_GL_GetCurrentContext() == gl_context_)
            glDebugMessageCallback(nullptr, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_context_));
    }
}

void Device::set_device_lost_callback(DeviceLostCallback callback) {
    std::lock_guard lock(mutex_);
    lost_callback_ = std::move(callback);
}

void Device::set_loss_observer(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    loss_observer_ = std::move(observer);
}

void Device::set_uncaptured_error_handler(UncapturedErrorHandler handler) {
    std::lock_guard lock(mutex_);
    error_handler_ = std::move(handler);
}

bool Device::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

std::string Device::lost_message() const {
    std::lock_guard lock(mutex_);
    return lost_message_;
}

void Device::report_loss(DeviceLostReason reason, std::string_view message) {
    DeviceLostCallback callback;
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        if (lost_) return;
        observer = loss_observer_;
        lost_ = true;
        lost_message_ = fmt::format("{} : {}", device_lost_reason_name(reason), message);
        callback = lost_callback_;
    }
    velto::log::error(kTarget, "périphérique graphique perdu ({}) : {}", device_lost_reason_name(reason),
                      message);
    // Called outside the lock: the callback may ask for a repaint or read the device.
    if (callback) callback(reason, message);
    if (observer) observer();
}

void Device::simulate_loss(std::string_view message) { report_loss(DeviceLostReason::Unknown, message); }

void Device::report_uncaptured(const GpuError& error) {
    UncapturedErrorHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = error_handler_;
    }
    if (handler)
        handler(error);
    else
        velto::log::error(kTarget, "erreur graphique non traitée : {}", error.description);
}

bool Device::present() {
    SDL_GL_SwapWindow(window_);
    if (reset_notification_ && g_reset_status) {
        const GLenum status = g_reset_status();
        if (status != GL_NO_ERROR) {
            const char* what = status == GL_GUILTY_CONTEXT_RESET     ? "GUILTY_CONTEXT_RESET"
                               : status == GL_INNOCENT_CONTEXT_RESET ? "INNOCENT_CONTEXT_RESET"
                                                                     : "UNKNOWN_CONTEXT_RESET";
            report_loss(DeviceLostReason::Unknown, fmt::format("device lost: OpenGL reset ({})", what));
        }
    }
    return !lost();
}

std::expected<std::unique_ptr<Device>, std::string> create_device(SDL_Window* window,
                                                                 const Preparation& preparation) {
    if (!window) return std::unexpected(std::string("pas de fenêtre pour le contexte OpenGL"));
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return std::unexpected(fmt::format("contexte OpenGL 3.3 impossible à créer : {}", SDL_GetError()));
    std::unique_ptr<Device> device(new Device());
    device->window_ = window;
    device->gl_context_ = context;
    if (SDL_GL_MakeCurrent(window, context) != 0)
        return std::unexpected(fmt::format("contexte OpenGL inutilisable : {}", SDL_GetError()));

    keep_drivers_resident();
    AdapterInfo& info = device->adapter_;
    info.name = gl_string(GL_RENDERER);
    info.vendor = gl_string(GL_VENDOR);
    info.driver_info = gl_string(GL_VERSION);
    info.driver = driver_name(info.driver_info, info.vendor);
    info.backend = BackendKind::Gl;
    info.device_type = device_type_of(info.name, info.vendor);
    if (preparation.software && info.device_type != DeviceType::Cpu)
        return std::unexpected(
            fmt::format("aucun adaptateur logiciel sur ce système (pilote obtenu : {})", info.name));

    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    device->max_texture_side_ = max_side;

    // Robustness is granted only when GLX offers it (never under Xvfb).
    GLint strategy = 0;
    if (SDL_GL_ExtensionSupported("GL_ARB_robustness") || SDL_GL_ExtensionSupported("GL_KHR_robustness")) {
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
        g_reset_status = reinterpret_cast<ResetStatusFn>(SDL_GL_GetProcAddress("glGetGraphicsResetStatus"));
        if (!g_reset_status)
            g_reset_status =
                reinterpret_cast<ResetStatusFn>(SDL_GL_GetProcAddress("glGetGraphicsResetStatusARB"));
    }
    glGetError();  // the query above fails on drivers without the extension
    device->reset_notification_ = strategy == GL_LOSE_CONTEXT_ON_RESET && g_reset_status != nullptr;

    if (SDL_GL_ExtensionSupported("GL_KHR_debug")) {
        glEnable(GL_DEBUG_OUTPUT);
        // Reported on the thread and at the call that made the error.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(debug_callback, device.get());
        device->debug_installed_ = true;
    }
    velto::log::debug(kTarget, "contexte OpenGL : {} ({}), {}, texture max {}", info.name, info.vendor,
                      info.driver_info, max_side);
    return device;
}

}  // namespace velto::gpu
