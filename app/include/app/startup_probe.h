// What watches the start of the window: the optional start-up probe that
// measures the time to the first image (or to the first document shown) and
// closes the window, the journal line of the first image, and the graphics
// watch that records the back-end and adapter in use, learns of a lost
// device and hands the first frame over to the rest of the program.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/graphics_plan.h"
#include "app/relaunch.h"
#include "velto/gpu/device.h"
#include "velto/gui/frame.h"

namespace app {

inline constexpr const char* kStartupProbeVariable = "ZEZIVIDI_STARTUP_PROBE";

// Hook names as the toolkit knows them.
inline constexpr const char* kProbeHookName = "mesure du lancement";
inline constexpr const char* kFirstImageHookName = "journal : première image";
inline constexpr const char* kGraphicsWatchHookName = "veille du moteur graphique";

enum class ProbeMode : std::uint8_t { Off, FirstImage, Document };

// From the variable's value, untrimmed: absent, empty or "0" is off,
// "document" waits for a document, anything else for the first image.
ProbeMode probe_mode(const std::optional<std::string>& value);

// The process-wide flag that the opening of documents sets when a document
// has been shown in a tab.
void mark_document_shown();
bool document_shown();

struct StartupProbe {
    std::string backend_name;
    std::chrono::steady_clock::time_point chain_start;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    ProbeMode mode = ProbeMode::FirstImage;
};

// "ZEZIVIDI_STARTUP_PROBE: {label} après {ms:.1} ms (moteur {name})\n".
std::string startup_probe_line(ProbeMode mode, std::chrono::steady_clock::duration elapsed,
                               std::string_view backend_name);

// End of pass "mesure du lancement": once (in document mode only after a
// document was shown), writes the line to standard error and closes the
// window.
void report_startup_probe(const StartupProbe& probe, velto::gui::Context& ctx);

// End of pass "journal : première image": once, logs "fenêtre ouverte :
// première image après {} ms".
void log_first_image_time(std::chrono::steady_clock::time_point start_instant, std::atomic<bool>& done);

// 5 for a CPU adapter; else by the back-end kind: Dx12 1, Metal 2, Vulkan 3,
// Gl 4, anything else 0.
GraphicsBackend backend_code_of_adapter(const velto::gpu::AdapterInfo& adapter);

// Begin of pass "veille du moteur graphique": once a pass has completed,
// sets first_frame_shown (once) and runs the first-frame callback with the
// back-end in use.
void graphics_watch_pass(GraphicsShared& shared, const velto::gui::Context& ctx);

// Device-loss callback: a loss of unknown reason is recorded and a repaint
// asked for; a device the program released is no loss.
void on_device_lost(GraphicsShared& shared, const velto::gui::RepaintNotifier& repaint,
                    velto::gpu::DeviceLostReason reason, std::string_view message);

// Handler of GPU errors nobody caught: a lost device is recorded; any other
// error is logged and ends the program as an unexpected failure.
void on_uncaptured_gpu_error(GraphicsShared& shared, const velto::gui::RepaintNotifier& repaint,
                             const velto::gpu::GpuError& error);

// What the first-frame callback needs.
struct FirstFrameHook {
    std::optional<std::filesystem::path> plan_file;
    BackendPlan plan;
    GraphicsBackend backend_override = GraphicsBackend::None;  // the back-end variable's, first launch
    GraphicsBackend requested = GraphicsBackend::Auto;         // moteur of the relaunch state
    bool simulate_loss = false;
    // Weak: the record keeps this callback until the watch runs it.
    std::weak_ptr<GraphicsShared> shared;
    velto::gui::RepaintNotifier repaint;
};

// The retained back-end the plan should remember after a first frame drawn
// with `in_use`; none when the plan stays as it is. Nothing is remembered
// when the back-end variable forced this run or the back-end is unknown.
std::optional<GraphicsBackend> retained_after_first_frame(const FirstFrameHook& hook, GraphicsBackend in_use);

// The one-shot first-frame callback: remembers the back-end that drew the
// first frame (log "moteur graphique retenu : {}", the plan to remember, the
// plan file written on a thread "réglage du moteur graphique"), and starts
// the simulated loss ("perte simulée", 300 ms later) when it is asked for.
void first_frame_graphics_hook(const FirstFrameHook& hook, GraphicsBackend in_use);

// Ends the process through the unexpected-failure path (crash report, then
// abort), after writing the text to standard error.
[[noreturn]] void raise_unexpected_failure(const std::string& text);

}  // namespace app
