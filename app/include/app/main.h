// The life of one process of the program: which kind of process it is
// (message box, later launch handing its files over, or the instance that
// opens the window), everything the window needs, the window run, and what
// follows it (end, graphics relaunch or final failure message).
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/diagnostics/journal.h"
#include "app/graphics_plan.h"
#include "app/open_requests.h"
#include "app/relaunch.h"
#include "app/stored_state.h"
#include "app/update_config.h"
#include "core/engine.h"
#include "velto/os/thread.h"

namespace app {

inline constexpr std::string_view kPdfiumLoaderThreadName = "chargement de PDFium";

// The thread "chargement de PDFium" and the outcome it leaves behind.
class PdfiumLoader {
public:
    // Starts the thread; the error when it cannot be made.
    static std::expected<PdfiumLoader, std::error_code> start();

    // Waits for the thread. Nothing when the library loaded; the load error;
    // or LibraryNotFound "panique pendant le chargement" when the load ended
    // by an unexpected failure.
    std::optional<core::EngineError> join();

private:
    struct Outcome {
        std::mutex mutex;
        std::optional<core::EngineError> error;
    };
    std::shared_ptr<Outcome> outcome_;
    velto::os::Thread thread_;
};

// What the main sequence gathers and hands whole to the application creator.
struct LaunchContext {
    std::optional<std::filesystem::path> data_folder;
    std::optional<std::filesystem::path> plan_file;
    BackendPlan plan;
    GraphicsBackend backend_override = GraphicsBackend::None;
    std::vector<GraphicsBackend> candidates;
    RelaunchState relaunch_state;
    GpuSimulation simulation;
    std::optional<std::filesystem::path> documents_file;
    std::optional<ReopenList> reopen;
    std::optional<PreviousFailures> previous_failures;
    std::shared_ptr<GraphicsShared> graphics = std::make_shared<GraphicsShared>();
    std::chrono::steady_clock::time_point chain_start;
    std::string requested_backend_name;
    std::optional<PdfiumLoader> pdfium_loader;
    std::shared_ptr<OpenRequestQueue> open_requests = std::make_shared<OpenRequestQueue>();
    std::optional<std::string> initial_path;
    std::chrono::steady_clock::time_point start_instant;
    std::shared_ptr<std::atomic<bool>> window_maximised = std::make_shared<std::atomic<bool>>(false);
    diagnostics::JournalHandle logger;
    std::optional<StoredStateNotice> stored_state_notice;
    UpdateConfig updates;
};

inline constexpr std::string_view kWindowTitle = "Velto PDF";

// The main sequence; `arguments` are the command-line arguments without the
// program name. Returns the exit status.
int main(const std::vector<std::string>& arguments);

}  // namespace app
