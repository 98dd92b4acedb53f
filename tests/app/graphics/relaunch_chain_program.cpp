// A small program that lives like the real one around its window, without
// opening any: it reads its graphics settings, lets the GPU layer choose a
// back-end and adapter (a refusal there is a failed start), simulates the
// device losses it is asked to, and then ends, relaunches itself or gives up
// with the final message exactly as the program does. Each process appends
// one line to the file named by VELTO_CHAIN_TRACE.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/relaunch.h"
#include "app/startup_failure.h"
#include "velto/gpu/device.h"
#include "velto/log.h"

namespace {

void trace(const std::string& line) {
    const char* file = std::getenv("VELTO_CHAIN_TRACE");
    if (!file) return;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

app::ReopenList open_documents(const app::GraphicsSettings& settings, const std::vector<std::string>& args) {
    if (settings.reopen) return *settings.reopen;
    app::ReopenList list;
    for (std::size_t i = 0; i < args.size(); ++i)
        list.entries.push_back({app::ReopenEntry::Kind::File, args[i], std::nullopt, i + 1});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = app::run_message_box_mode()) return *status;
    const auto process_start = std::chrono::steady_clock::now();
    velto::log::add_sink(velto::log::make_stderr_sink());

    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto data = app::find_data_folder(app::kApplicationName);
    const auto settings = app::read_graphics_settings(velto::process::Environment::current(), data,
                                                      app::unix_microseconds_now());
    const app::RelaunchState& state = settings.state;
    trace(fmt::format("moteur={} motif={} generation={} pertes={} documents={} arguments={}",
                      app::backend_name(state.moteur), app::relaunch_reason_name(state.motif),
                      state.generation, state.pertes, settings.reopen ? settings.reopen->entries.size() : 0,
                      args.size()));

    app::GraphicsShared shared;
    app::WindowOutcome outcome;
    auto prepared = velto::gpu::prepare(app::gpu_options(state.moteur, settings.simulation));
    if (!prepared) {
        outcome = {app::WindowOutcome::Kind::Error, prepared.error()};
    } else {
        shared.set_backend_in_use(
            prepared->software ? app::GraphicsBackend::Software : app::GraphicsBackend::Gl,
            prepared->chosen.name);
        shared.first_frame_shown = true;
        if (settings.simulation.loses(state.moteur)) {
            // The application hands its documents over, then the loss ends the window.
            shared.set_relaunch_request({open_documents(settings, args), std::nullopt});
            shared.record_device_lost("perte simulée du périphérique (Device lost)");
        }
    }

    app::RelaunchContext context;
    context.data_folder = data;
    context.received = settings.reopen;
    context.raw_arguments = args;
    context.start_environment = settings.start_environment;
    context.process_start = process_start;
    context.end_journal = [] { trace("journal"); };
    const app::AfterWindow after = app::finish_window_run(shared, outcome, settings, context);
    if (after.kind != app::AfterWindow::Kind::Ended) {
        trace("fin");
        return 0;
    }
    if (after.status != 0) trace("abandon");
    return after.status;
}
