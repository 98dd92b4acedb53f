#include "app/main.h"

#include <cstdlib>
#include <utility>

#include "app/app_creator.h"
#include "app/args.h"
#include "app/data_folder.h"
#include "app/i18n.h"
#include "app/icon.h"
#include "app/language.h"
#include "app/launch_window.h"
#include "app/single_instance.h"
#include "app/startup_failure.h"
#include "app/startup_probe.h"
#include "app/stored_state_storage.h"
#include "core/lib.h"
#include "velto/gui/shell.h"
#include "velto/ipc/instance_channel.h"
#include "velto/log.h"
#include "velto/process/process.h"

namespace app {
namespace {

constexpr std::string_view kTarget = "zezividi";
constexpr std::string_view kLoaderPanic = "panique pendant le chargement";

velto::gui::WindowOptions window_options(const LaunchContext& launch) {
    velto::gui::WindowOptions options;
    options.attributes.title = std::string(kWindowTitle);
    auto icon = decode_icon(built_in_icon_png());
    if (!icon) raise_unexpected_failure("icône de fenêtre incorporée");
    options.attributes.icon = std::move(*icon);
    options.attributes.inner_size = velto::gui::Vec2{1200, 850};
    options.attributes.min_inner_size = velto::gui::Vec2{720, 480};
    options.window_builder = [flag = launch.window_maximised](velto::gui::WindowAttributes attributes) {
        return fit_window_to_monitors(std::move(attributes), velto::gui::monitor_work_areas(), *flag);
    };
    options.gpu = gpu_options(launch.relaunch_state.moteur, launch.simulation);
    if (launch.data_folder) {
        ShellStorage storage = make_shell_storage(*launch.data_folder / kStoredStateFileName);
        options.storage = std::move(storage.storage);
        options.write_storage = std::move(storage.write);
    }
    return options;
}

}  // namespace

std::expected<PdfiumLoader, std::error_code> PdfiumLoader::start() {
    PdfiumLoader loader;
    loader.outcome_ = std::make_shared<Outcome>();
    auto thread = velto::os::start_thread(std::string(kPdfiumLoaderThreadName), 0, [outcome = loader.outcome_] {
        std::optional<core::EngineError> error;
        try {
            auto loaded = core::load_pdfium();
            if (!loaded) error = std::move(loaded.error());
        } catch (...) {
            error = core::EngineError{core::EngineError::LibraryNotFound{std::string(kLoaderPanic)}};
        }
        std::lock_guard lock(outcome->mutex);
        outcome->error = std::move(error);
    });
    if (!thread) return std::unexpected(thread.error());
    loader.thread_ = std::move(*thread);
    return loader;
}

std::optional<core::EngineError> PdfiumLoader::join() {
    if (!outcome_ || !thread_.joinable())
        return core::EngineError{core::EngineError::LibraryNotFound{std::string(kLoaderPanic)}};
    thread_.join();
    std::lock_guard lock(outcome_->mutex);
    return outcome_->error;
}

int main(const std::vector<std::string>& arguments) {
    if (std::optional<int> status = run_message_box_mode()) return *status;

    const auto start_instant = std::chrono::steady_clock::now();
    std::vector<std::string> requests = open_requests_from_arguments(arguments);

    const bool relaunched = std::getenv(kRelaunchVariable) != nullptr;
    ChannelClaim claim = claim_single_instance(requests, relaunched, velto::ipc::default_channel_location());
    if (claim.outcome == ClaimOutcome::HandedOver) return 0;

    LaunchContext launch;
    launch.start_instant = start_instant;
    launch.data_folder = find_data_folder(kApplicationName);

    const std::uint8_t language = startup_language(launch.data_folder);
    set_thread_language(language);

    std::optional<std::filesystem::path> journal_folder;
    if (launch.data_folder) journal_folder = *launch.data_folder / "diagnostic";
    diagnostics::JournalHandle journal = diagnostics::start_logging(journal_folder, language);
    launch.logger = journal;
    velto::log::info(kTarget, "lancement de {} {}", kApplicationName, kProgramVersion);

    if (launch.data_folder)
        launch.stored_state_notice = check_stored_state(launch.data_folder, std::chrono::system_clock::now());

    const std::uint64_t now_us = unix_microseconds_now();
    GraphicsSettings settings =
        read_graphics_settings(velto::process::Environment::current(), launch.data_folder, now_us);
    launch.plan_file = settings.plan_file;
    launch.plan = settings.plan;
    launch.backend_override = settings.from_environment;
    launch.candidates = settings.candidates;
    launch.relaunch_state = settings.state;
    launch.simulation = settings.simulation;
    launch.documents_file = settings.documents_file;
    launch.reopen = settings.reopen;
    launch.previous_failures = settings.previous_failures;
    launch.requested_backend_name = std::string(backend_name(settings.state.moteur));
    launch.chain_start = chain_start(start_instant, now_us, settings.state.lance);

    // The documents of a relaunch stand for the command line's files.
    if (settings.reopen) requests.clear();

    auto loader = PdfiumLoader::start();
    if (!loader) raise_unexpected_failure("impossible de créer le thread de chargement de PDFium");
    launch.pdfium_loader = std::move(*loader);

    launch.initial_path = take_initial_path(requests);
    if (!requests.empty()) launch.open_requests->push(requests);

    if (claim.channel) {
        // A failure is logged by the starter; later launches then open their own window.
        (void)start_open_request_listener(launch.open_requests, std::move(*claim.channel));
    }

    launch.updates = read_update_config(launch.data_folder);

    const std::shared_ptr<GraphicsShared> graphics = launch.graphics;
    const std::optional<std::filesystem::path> data_folder = launch.data_folder;

    velto::gui::WindowOptions options = window_options(launch);
    const velto::gui::RunOutcome outcome =
        velto::gui::run_native(kWindowTitle, std::move(options), [&launch](velto::gui::CreationContext& creation) {
            return create_application(std::move(launch), creation);
        });
    if (outcome.kind != velto::gui::RunOutcome::Kind::Closed)
        velto::log::error(kTarget, "fenêtre impossible à ouvrir ou perdue : {}", outcome.text);

    RelaunchContext context;
    context.data_folder = data_folder;
    context.received = settings.reopen;
    context.raw_arguments = arguments;
    context.start_environment = settings.start_environment;
    context.process_start = start_instant;
    context.end_journal = [&journal] { diagnostics::release_logger(journal); };
    context.shutdown_rendering = [] { core::shutdown_pdfium(); };
    const AfterWindow after = finish_window_run(*graphics, outcome, settings, context);
    switch (after.kind) {
        case AfterWindow::Kind::Exit:
            core::shutdown_pdfium();
            diagnostics::release_logger(journal);
            return 0;
        case AfterWindow::Kind::Crash:
            core::shutdown_pdfium();
            diagnostics::finish_session_journal();
            journal.reset();
            raise_unexpected_failure(outcome.text);
        case AfterWindow::Kind::Ended:
            return after.status;
    }
    return 0;
}

}  // namespace app
