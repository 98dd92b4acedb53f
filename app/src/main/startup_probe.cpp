#include "app/startup_probe.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

#include "velto/log.h"
#include "velto/os/thread.h"

namespace app {
namespace {

constexpr std::string_view kDiagnosticsTarget = "zezividi_app::diagnostics";
constexpr std::string_view kGraphicsTarget = "zezividi_app::graphics";
constexpr std::string_view kWatchTarget = "zezividi_app::graphics::watch";
constexpr std::string_view kSimulatedLoss = "perte simulée du périphérique (Device lost)";

std::atomic<bool> g_document_shown{false};

}  // namespace

ProbeMode probe_mode(const std::optional<std::string>& value) {
    if (!value || value->empty() || *value == "0") return ProbeMode::Off;
    if (*value == "document") return ProbeMode::Document;
    return ProbeMode::FirstImage;
}

void mark_document_shown() {
    g_document_shown.store(true);
}

bool document_shown() {
    return g_document_shown.load();
}

std::string startup_probe_line(ProbeMode mode, std::chrono::steady_clock::duration elapsed,
                               std::string_view backend_name) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    const std::string_view label = mode == ProbeMode::Document ? "document affiché" : "première image";
    return fmt::format("{}: {} après {:.1f} ms (moteur {})\n", kStartupProbeVariable, label, ms, backend_name);
}

void report_startup_probe(const StartupProbe& probe, velto::gui::Context& ctx) {
    if (probe.mode == ProbeMode::Off) return;
    if (probe.mode == ProbeMode::Document && !document_shown()) return;
    if (probe.done->exchange(true)) return;
    const std::string line =
        startup_probe_line(probe.mode, std::chrono::steady_clock::now() - probe.chain_start, probe.backend_name);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    ctx.send_viewport_command(velto::gui::ViewportCommand::close());
}

void log_first_image_time(std::chrono::steady_clock::time_point start_instant, std::atomic<bool>& done) {
    if (done.exchange(true)) return;
    if (!velto::log::enabled(velto::log::Level::Info)) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_instant);
    velto::log::info(kDiagnosticsTarget, "fenêtre ouverte : première image après {} ms", ms.count());
}

GraphicsBackend backend_code_of_adapter(const velto::gpu::AdapterInfo& adapter) {
    if (adapter.device_type == velto::gpu::DeviceType::Cpu) return GraphicsBackend::Software;
    switch (adapter.backend) {
        case velto::gpu::BackendKind::Dx12: return GraphicsBackend::Dx12;
        case velto::gpu::BackendKind::Metal: return GraphicsBackend::Metal;
        case velto::gpu::BackendKind::Vulkan: return GraphicsBackend::Vulkan;
        case velto::gpu::BackendKind::Gl: return GraphicsBackend::Gl;
        default: return GraphicsBackend::Auto;
    }
}

void graphics_watch_pass(GraphicsShared& shared, const velto::gui::Context& ctx) {
    if (ctx.completed_passes() == 0) return;
    if (shared.first_frame_shown.exchange(true)) return;
    if (auto callback = shared.take_first_frame_callback(); callback && *callback) {
        (*callback)(shared.backend_in_use());
    }
}

void on_device_lost(GraphicsShared& shared, const velto::gui::RepaintNotifier& repaint,
                    velto::gpu::DeviceLostReason reason, std::string_view message) {
    if (reason != velto::gpu::DeviceLostReason::Unknown) return;
    shared.record_device_lost(fmt::format("{} : {}", velto::gpu::device_lost_reason_name(reason), message));
    repaint.request_repaint();
}

void on_uncaptured_gpu_error(GraphicsShared& shared, const velto::gui::RepaintNotifier& repaint,
                             const velto::gpu::GpuError& error) {
    const std::string text =
        error.kind == velto::gpu::GpuError::Kind::OutOfMemory ? std::string("Out of Memory") : error.description;
    if (shared.device_loss() || is_device_lost_error(text)) {
        shared.record_device_lost(text);
        repaint.request_repaint();
        return;
    }
    velto::log::error(kWatchTarget, "erreur de la couche GPU non interceptée : {}", text);
    raise_unexpected_failure(fmt::format("uncaught error of the GPU layer: {}", text));
}

std::optional<GraphicsBackend> retained_after_first_frame(const FirstFrameHook& hook, GraphicsBackend in_use) {
    if (hook.backend_override != GraphicsBackend::None || in_use == GraphicsBackend::None) return std::nullopt;
    // Every choice's plan starts with the automatic choice: drawing with it
    // needs no retained back-end, any other back-end that worked is kept.
    if (in_use == GraphicsBackend::Auto) {
        if (hook.plan.retenu == GraphicsBackend::None) return std::nullopt;
        return GraphicsBackend::None;
    }
    if (in_use == hook.plan.retenu) return std::nullopt;
    return in_use;
}

void first_frame_graphics_hook(const FirstFrameHook& hook, GraphicsBackend in_use) {
    const std::shared_ptr<GraphicsShared> shared = hook.shared.lock();
    if (!shared) return;
    if (const auto retained = retained_after_first_frame(hook, in_use)) {
        velto::log::info(kGraphicsTarget, "moteur graphique retenu : {}", backend_name(in_use));
        shared->set_plan_to_remember(hook.plan.choix, *retained);
        if (hook.plan_file) {
            // Failing to start the writer is not worth a message: main writes
            // the remembered plan again after the window.
            auto writer = velto::os::start_thread(
                "réglage du moteur graphique", 0,
                [file = *hook.plan_file, choix = hook.plan.choix, retenu = *retained] {
                    if (auto written = write_backend_plan(choix, retenu, file); !written)
                        velto::log::warn(kGraphicsTarget, "moteur graphique non mémorisé : {}", written.error());
                });
            if (writer) writer->detach();
        }
    }
    if (hook.simulate_loss) {
        auto loss = velto::os::start_thread("perte simulée", 0, [shared, repaint = hook.repaint] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            shared->record_device_lost(kSimulatedLoss);
            repaint.request_repaint();
        });
        if (loss) loss->detach();
    }
}

[[noreturn]] void raise_unexpected_failure(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Terminating from inside the handler keeps the failure as the current
    // exception, so the crash report names it.
    try {
        throw std::runtime_error(text);
    } catch (...) {
        std::terminate();
    }
}

}  // namespace app
