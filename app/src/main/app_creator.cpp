#include "app/app_creator.h"

#include <cstdlib>
#include <vector>

#include "app/args.h"
#include "app/data_subfolders.h"
#include "app/data_folder.h"
#include "app/install_record.h"
#include "app/launch_window.h"
#include "app/secrets.h"
#include "app/startup_probe.h"
#include "velto/log.h"
#include "velto/settings/user_values.h"

namespace app {
namespace {

constexpr std::string_view kTarget = "zezividi";
constexpr std::string_view kWatchTarget = "zezividi_app::graphics::watch";

// The variable's value when it is present and valid UTF-8.
std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

struct DottedVersion {
    std::vector<std::uint64_t> numbers;
    std::optional<std::string_view> suffix;
};

DottedVersion read_dotted(std::string_view text) {
    text = trim_white_space(text);
    DottedVersion v;
    const std::size_t dash = text.find('-');
    std::string_view core = text.substr(0, dash);
    if (dash != std::string_view::npos) v.suffix = text.substr(dash + 1);
    while (true) {
        const std::size_t dot = core.find('.');
        const std::string_view piece = core.substr(0, dot);
        if (piece.empty()) break;
        std::uint64_t n = 0;
        bool ok = true;
        for (char c : piece) {
            if (c < '0' || c > '9' || n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
                ok = false;
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!ok) break;
        v.numbers.push_back(n);
        if (dot == std::string_view::npos) break;
        core = core.substr(dot + 1);
    }
    return v;
}

bool is_version_text(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.';
        if (!ok) return false;
    }
    return !text.empty();
}

}  // namespace

int compare_dotted_versions(std::string_view a, std::string_view b) {
    const DottedVersion va = read_dotted(a);
    const DottedVersion vb = read_dotted(b);
    const std::size_t n = std::max(va.numbers.size(), vb.numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t x = i < va.numbers.size() ? va.numbers[i] : 0;
        const std::uint64_t y = i < vb.numbers.size() ? vb.numbers[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    if (!va.suffix && !vb.suffix) return 0;
    if (!va.suffix) return 1;
    if (!vb.suffix) return -1;
    const int c = va.suffix->compare(*vb.suffix);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::optional<std::string> read_terms_acceptance(std::string_view value_name) {
    const auto folder = velto::settings::user_config_folder(kApplicationName);
    if (!folder) return std::nullopt;
    return velto::settings::read_user_value(*folder / kTermsFileName, value_name);
}

bool terms_step_skipped(const std::optional<std::string>& acceptance_variable, bool probe_present) {
    if (probe_present) return true;
    return acceptance_variable && trim_white_space(*acceptance_variable) == "0";
}

TermsDecision decide_terms(const TermsSystemValues& system, const std::optional<TermsRecord>& stored) {
    std::optional<TermsRecord> from_system;
    if (system.version) {
        const std::string_view version = trim_white_space(*system.version);
        if (is_version_text(version)) {
            from_system = TermsRecord{std::string(version),
                                      system.date ? std::string(trim_white_space(*system.date)) : std::string()};
        }
    }
    TermsDecision d;
    if (from_system && stored) {
        d.record = compare_dotted_versions(from_system->version, stored->version) > 0 ? from_system : stored;
    } else {
        d.record = from_system ? from_system : stored;
    }
    d.changed = d.record != stored;
    d.agreement_needed = !d.record || compare_dotted_versions(d.record->version, "1.0") < 0;
    return d;
}

std::unique_ptr<velto::gui::AppLifecycle> create_application(LaunchContext launch,
                                                             velto::gui::CreationContext& creation) {
    velto::gui::Context& ctx = creation.ctx;
    const velto::gui::RepaintNotifier repaint = ctx.repaint_notifier();
    const std::shared_ptr<GraphicsShared> shared = launch.graphics;
    const GraphicsBackend requested = launch.relaunch_state.moteur;
    const bool loss_simulated = launch.simulation.loses(requested);

    // Start-up timing: the probe (never while a loss is simulated, which
    // would close the window first), then the journal's first-image line.
    if (!loss_simulated) {
        const ProbeMode mode = probe_mode(environment_text(kStartupProbeVariable));
        if (mode != ProbeMode::Off) {
            StartupProbe probe;
            probe.backend_name = launch.requested_backend_name;
            probe.chain_start = launch.chain_start;
            probe.mode = mode;
            ctx.add_end_pass_hook(kProbeHookName,
                                  [probe](velto::gui::Context& c) { report_startup_probe(probe, c); });
        }
    }
    ctx.add_end_pass_hook(kFirstImageHookName,
                          [start = launch.start_instant, done = std::make_shared<std::atomic<bool>>(false)](
                              velto::gui::Context&) { log_first_image_time(start, *done); });

    // Graphics watch.
    FirstFrameHook hook;
    hook.plan_file = launch.plan_file;
    hook.plan = launch.plan;
    hook.backend_override = launch.backend_override;
    hook.requested = requested;
    hook.simulate_loss = loss_simulated;
    hook.shared = shared;
    hook.repaint = repaint;
    shared->set_first_frame_callback([hook](GraphicsBackend in_use) { first_frame_graphics_hook(hook, in_use); });
    if (creation.gpu) {
        const velto::gpu::AdapterInfo& adapter = creation.gpu->adapter();
        if (velto::log::enabled(velto::log::Level::Info)) {
            velto::log::info(kWatchTarget, "moteur graphique : {} ({}, {}, pilote {} {})",
                             velto::gpu::backend_kind_name(adapter.backend), adapter.name,
                             velto::gpu::device_type_name(adapter.device_type), adapter.driver,
                             adapter.driver_info);
        }
        shared->set_backend_in_use(backend_code_of_adapter(adapter), adapter.name);
        creation.gpu->set_device_lost_callback(
            [shared, repaint](velto::gpu::DeviceLostReason reason, std::string_view message) {
                on_device_lost(*shared, repaint, reason, message);
            });
        creation.gpu->set_uncaptured_error_handler([shared, repaint](const velto::gpu::GpuError& error) {
            on_uncaptured_gpu_error(*shared, repaint, error);
        });
    }
    ctx.add_begin_pass_hook(kGraphicsWatchHookName,
                            [shared](velto::gui::Context& c) { graphics_watch_pass(*shared, c); });

    // The rendering library: the window's thread waits for its loader here.
    std::optional<core::EngineError> load_error =
        launch.pdfium_loader ? launch.pdfium_loader->join()
                             : core::EngineError{core::EngineError::LibraryNotFound{"panique pendant le chargement"}};
    if (load_error) velto::log::error(kTarget, "{}", core::display(*load_error));

    std::unique_ptr<DesktopApp> app =
        DesktopApp::build(std::move(load_error), std::move(launch.initial_path), creation.storage);
    app->open_requests = launch.open_requests;
    app->graphics = shared;

    start_account_key_startup(app->secrets, make_system_credential_store(), app->stored_account_key);

    app->logger = std::move(launch.logger);
    app->stored_state_notice = std::move(launch.stored_state_notice);
    app->updates = std::move(launch.updates);

    if (app->updates.download_folder) {
        clean_update_folder(*app->updates.download_folder, app->updates.version);
        app->install_record = read_install_record(*app->updates.download_folder);
        app->rollback_version = rollback_version(app->install_record, app->updates.version);
    }

    app->folders = data_subfolders(launch.data_folder);

    app->exit_slot->set([] {
        diagnostics::finish_session_journal();
        std::_Exit(0);
    });

    if (launch.reopen) {
        // No recovery copies are offered yet, so there is nothing to withdraw.
        app->relaunch_documents = claim_relaunch_documents(*launch.reopen, [](const std::filesystem::path&) {});
    }

    app->previous_failures = std::move(launch.previous_failures);

    if (!terms_step_skipped(environment_text(kTermsSkipVariable), std::getenv(kStartupProbeVariable) != nullptr)) {
        const TermsSystemValues system{read_terms_acceptance("Version"), read_terms_acceptance("DateAcceptation")};
        const TermsDecision decision = decide_terms(system, app->terms);
        if (decision.changed) app->save_requested = true;
        app->terms = decision.record;
        app->agreement_needed = decision.agreement_needed;
    }

    first_paint(creation, launch.window_maximised->load());
    return app;
}

}  // namespace app
