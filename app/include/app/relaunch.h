// Relaunching the program on another graphics back-end.
//
// Each process of a launch chain carries a relaunch state in the environment
// variable ZEZIVIDI_RELANCE: the back-end it must use, the back-ends already
// tried, the failures met so far, the number of lost devices and of
// relaunches, when the chain began and why this process was started. After
// its window has closed, a process decides from that state and from what the
// window reported whether to end, to start itself again (with its open
// documents in a small file "relance-{pid}.txt" of the data folder) or to
// give up with the final failure message.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/graphics_plan.h"
#include "velto/gui/shell.h"
#include "velto/process/process.h"

namespace app {

inline constexpr const char* kRelaunchVariable = "ZEZIVIDI_RELANCE";
inline constexpr const char* kRelaunchDocumentsVariable = "ZEZIVIDI_RELANCE_DOCUMENTS";

// A chain makes at most 8 relaunches after failures: a process whose
// generation reaches this value gives up instead of relaunching.
inline constexpr std::uint32_t kGenerationLimit = 9;

enum class RelaunchReason : std::uint8_t {
    Lancement = 0,    // first launch
    Demarrage = 1,    // the previous process could not show its window
    Perte = 2,        // the previous process lost its graphics device
    Redemarrage = 3,  // the application asked for a restart on another back-end
};
std::string_view relaunch_reason_name(RelaunchReason reason);

struct BackendFailure {
    GraphicsBackend backend = GraphicsBackend::None;
    std::string text;

    friend bool operator==(const BackendFailure&, const BackendFailure&) = default;
};

struct RelaunchState {
    GraphicsBackend moteur = GraphicsBackend::Auto;
    std::vector<GraphicsBackend> essayes;
    std::vector<BackendFailure> echecs;
    std::uint32_t pertes = 0;
    std::uint32_t generation = 0;
    std::uint64_t lance = 0;  // microseconds since 1970-01-01 UTC
    RelaunchReason motif = RelaunchReason::Lancement;

    friend bool operator==(const RelaunchState&, const RelaunchState&) = default;
};

std::uint64_t unix_microseconds_now();

// The state of a first launch: the first candidate, nothing tried yet.
RelaunchState first_launch_state(const std::vector<GraphicsBackend>& candidates, std::uint64_t now_us);

// The value of ZEZIVIDI_RELANCE for a child: "version=1", "moteur=",
// "essayes=", "pertes=", "generation=", "lance=", "motif=" and one "echec="
// line per failure (name, tab, text with backslashes doubled, line feeds as
// "\n" and carriage returns left out), each line ending in a line feed.
std::string relaunch_state_text(const RelaunchState& state);

// Parses a relaunch state; none when it is to be rejected (unconfirmed
// version, unknown back-end or reason, bad number, a line without '=', no
// generation).
std::optional<RelaunchState> parse_relaunch_state(std::string_view text, std::uint64_t now_us);

// What a process with a rejected state uses: auto, generation 8, so that its
// first failure gives up at once.
RelaunchState rejected_relaunch_state(std::uint64_t now_us);

// ---- Documents of a relaunch ---------------------------------------------------

struct ReopenEntry {
    enum class Kind : std::uint8_t { File, Copy };
    Kind kind = Kind::File;
    std::filesystem::path path;                   // the document (File) or the recovery copy (Copy)
    std::optional<std::filesystem::path> source;  // Copy: the document the copy was made from
    std::uint64_t number = 0;                     // recorded by the application, given back unchanged

    friend bool operator==(const ReopenEntry&, const ReopenEntry&) = default;
};

struct ReopenList {
    std::vector<ReopenEntry> entries;
    std::size_t active = 0;

    friend bool operator==(const ReopenList&, const ReopenList&) = default;
};

inline constexpr std::string_view kRelaunchDocumentsHeader = "zezividi-relance-1";

std::vector<std::string_view> split_tab_fields(std::string_view line);
// A path field: "natif:" followed by the path's bytes as pairs of hexadecimal
// digits (for paths that are not valid UTF-8), else the path text itself.
// None when the hexadecimal form is malformed.
std::optional<std::filesystem::path> decode_path_field(std::string_view field);
std::string encode_path_field(const std::filesystem::path& path);

// None when the first line is not exactly the header.
std::optional<ReopenList> parse_relaunch_documents(std::string_view text);

// "relance-{pid}.txt" in the data folder (created when missing). Returns the
// file's path, or the error's text.
std::expected<std::filesystem::path, std::string> write_relaunch_documents(
    const ReopenList& list, const std::filesystem::path& data_folder);

// Reads the documents file named by ZEZIVIDI_RELANCE_DOCUMENTS and deletes it,
// whether or not it could be read or parsed. Only a regular file of the data
// folder named "relance-{digits}.txt" is touched: any other path given in the
// environment is neither read nor deleted.
std::optional<ReopenList> take_relaunch_documents(const std::filesystem::path& file,
                                                  const std::optional<std::filesystem::path>& data_folder);

// ---- Shared record of the window's graphics --------------------------------------

struct RelaunchRequest {
    ReopenList documents;
    // Present: a restart on the first back-end of the list (auto when empty).
    // Absent: only the documents for a relaunch after a failure.
    std::optional<std::vector<GraphicsBackend>> backends;
};

// Shared by the main sequence, the application and its graphics watch. Each
// group of fields has its own lock, held for one copy or swap only.
class GraphicsShared {
public:
    void set_relaunch_request(RelaunchRequest request);
    std::optional<RelaunchRequest> take_relaunch_request();

    // Stores the text of the first device loss; later losses keep it. Logs
    // "périphérique graphique perdu : {}". True when this was the first.
    bool record_device_lost(std::string_view text);
    std::optional<std::string> device_loss() const;

    void set_backend_in_use(GraphicsBackend backend, std::string adapter_name);
    // None until an adapter name has been recorded.
    GraphicsBackend backend_in_use() const;
    std::optional<std::string> adapter_name() const;

    using FirstFrameCallback = std::function<void(GraphicsBackend backend_in_use)>;
    // Replaces (and drops without running) a callback already there.
    void set_first_frame_callback(FirstFrameCallback callback);
    std::optional<FirstFrameCallback> take_first_frame_callback();

    // The plan the application asks to remember; choix None: nothing.
    void set_plan_to_remember(GraphicsBackend choix, GraphicsBackend retenu);
    BackendPlan plan_to_remember() const;

    std::atomic<bool> first_frame_shown{false};

private:
    mutable std::mutex request_mutex_;
    std::optional<RelaunchRequest> request_;
    mutable std::mutex loss_mutex_;
    std::optional<std::string> loss_;
    mutable std::mutex backend_mutex_;
    GraphicsBackend backend_ = GraphicsBackend::None;
    std::optional<std::string> adapter_;
    mutable std::mutex callback_mutex_;
    std::optional<FirstFrameCallback> callback_;
    mutable std::mutex plan_mutex_;
    BackendPlan plan_{GraphicsBackend::None, GraphicsBackend::None};
};

// ---- Settings read at start ---------------------------------------------------

// What the application learns of the previous process of the chain, for its
// notice: the back-ends that failed to start (reason demarrage), or whether
// documents came along after a lost device (reason perte).
struct PreviousFailures {
    RelaunchReason reason = RelaunchReason::Lancement;
    std::vector<GraphicsBackend> backends;
    bool documents_came = false;
};

struct GraphicsSettings {
    std::optional<std::filesystem::path> plan_file;
    BackendPlan plan;
    GraphicsBackend from_environment = GraphicsBackend::None;
    std::vector<GraphicsBackend> candidates;
    bool relaunched = false;  // ZEZIVIDI_RELANCE was present
    RelaunchState state;
    GpuSimulation simulation;
    std::optional<std::filesystem::path> documents_file;
    std::optional<ReopenList> reopen;
    std::optional<PreviousFailures> previous_failures;
    // The environment this process was started with, before any layer
    // changed its own (a relaunch passes this one on).
    velto::process::Environment start_environment;
};

// Reads, in order: the plan file, the relaunch state, the back-end variable
// (first launch only), the candidates, ZEZIVIDI_GPU_SIMULATION and the
// documents file (read and deleted). Logs "moteur graphique demandé : {}
// (essai {}, réglages lus en {} µs)".
GraphicsSettings read_graphics_settings(const velto::process::Environment& environment,
                                        const std::optional<std::filesystem::path>& data_folder,
                                        std::uint64_t now_us);

// The instant the whole chain began, on the monotonic clock: this process's
// start less the time since `lance` (none when `lance` lies in the future;
// the process start itself when the subtraction would pass the clock's
// origin).
std::chrono::steady_clock::time_point chain_start(std::chrono::steady_clock::time_point process_start,
                                                  std::uint64_t now_us, std::uint64_t lance);

// ---- After the window --------------------------------------------------------

using WindowOutcome = velto::gui::RunOutcome;

struct WindowEnd {
    enum class Kind : std::uint8_t {
        Normal,
        Crash,
        EventLoopFailure,
        RestartRequest,
        StartFailure,
        DeviceLost
    };
    Kind kind = Kind::Normal;
    std::string text;
    std::optional<RelaunchRequest> request;  // taken out of the shared record
    GraphicsBackend backend_in_use = GraphicsBackend::None;
};

// Takes the relaunch request out of the record and classifies the end (first
// rule that applies: restart request, device loss, closed, shell error,
// unexpected failure).
WindowEnd classify_window_end(GraphicsShared& shared, const WindowOutcome& outcome);

// Writes the plan the application asked to remember, whatever the end; a
// failure is logged "moteur graphique non mémorisé : {}".
void remember_plan(const GraphicsShared& shared, const std::optional<std::filesystem::path>& plan_file);

struct NextLaunch {
    enum class Kind : std::uint8_t { Exit, Crash, Relaunch, GiveUp };
    Kind kind = Kind::Exit;
    RelaunchState state;                   // Relaunch
    std::vector<BackendFailure> failures;  // GiveUp
};

// Marks `moteur` (and the back-end in use unless unknown or logiciel) as
// tried, appends the failure, and moves on to the first untried candidate
// while the generation allows; else gives up with the failures.
NextLaunch next_relaunch_state(RelaunchState state, const std::vector<GraphicsBackend>& candidates,
                               std::string_view failure, GraphicsBackend backend_in_use);

NextLaunch next_launch(const WindowEnd& end, const RelaunchState& current,
                       const std::vector<GraphicsBackend>& candidates, std::uint64_t now_us);

// The command of a relaunch: this program, the raw arguments only when no
// documents file goes along, the environment with ZEZIVIDI_RELANCE,
// ZEZIVIDI_RELANCE_DOCUMENTS and the back-end variable set for the child
// (logiciel also gets Mesa's software renderer).
velto::process::Command relaunch_command(const RelaunchState& state,
                                         const std::optional<std::filesystem::path>& documents_file,
                                         const std::vector<std::string>& raw_arguments,
                                         const velto::process::Environment& base);

struct RelaunchContext {
    std::optional<std::filesystem::path> data_folder;
    std::optional<ReopenList> received;  // the documents this process was started with
    std::vector<std::string> raw_arguments;
    velto::process::Environment start_environment;
    std::chrono::steady_clock::time_point process_start;
    std::function<void()> end_journal;         // finish the session journal and let the logger go
    std::function<void()> shutdown_rendering;  // hold the rendering library for the rest of the process
    // How the child is started (tests replace it).
    std::function<std::expected<pid_t, velto::process::ProcessError>(const velto::process::Command&)> start =
        velto::process::start_detached;
};

// Writes the documents, ends the journal, starts the child and shuts the
// rendering library down. Returns the exit status: 0 when the child started,
// 1 when it could not be started (the final failure message has then been
// started instead).
int carry_out_relaunch(const RelaunchState& next, const std::optional<RelaunchRequest>& request,
                       RelaunchContext& context);

// Steps after the window, as far as the graphics decide them: classifies the
// end, writes the plan to remember, and carries out a relaunch or a give-up
// (rendering library shut down, "aucun moteur graphique n'a pu afficher la
// fenêtre", journal ended, final message). A normal end and a crash are left
// to the caller, which still holds the rendering library and the journal.
struct AfterWindow {
    enum class Kind : std::uint8_t { Exit, Crash, Ended };
    Kind kind = Kind::Exit;
    int status = 0;  // Ended: the exit status of the process
};
AfterWindow finish_window_run(GraphicsShared& shared, const WindowOutcome& outcome,
                              const GraphicsSettings& settings, RelaunchContext& context);

}  // namespace app
