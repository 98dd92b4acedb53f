// The application object as far as start-up needs it: what the creator hands
// over from the main sequence, the terms-acceptance record, and a plain
// window. Tabs, modes, dialogs and the per-frame handling of open requests
// come with the subsystems that own them.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_subfolders.h"
#include "app/diagnostics/journal.h"
#include "app/install_record.h"
#include "app/open_requests.h"
#include "app/relaunch.h"
#include "app/secrets.h"
#include "app/stored_state.h"
#include "app/update_config.h"
#include "core/engine_error.h"
#include "velto/gui/shell.h"

namespace app {

// Stored-state key of the application's copy of the terms acceptance:
// version, a tab, date.
inline constexpr std::string_view kTermsStoredKey = "contrat-licence";
// Stored-state key of an account key kept with the preferences by an
// earlier state (moved to the secret store at start).
inline constexpr std::string_view kStoredAccountKey = "sign-key";

struct TermsRecord {
    std::string version;
    std::string date;

    friend bool operator==(const TermsRecord&, const TermsRecord&) = default;
};

// "version\tdate" (without a tab: the version and an empty date), both
// trimmed; none when the trimmed version is empty.
std::optional<TermsRecord> parse_terms_record(std::string_view stored);
std::string terms_record_text(const TermsRecord& record);

// An action run when the process must end at once; the first one set stays.
class ExitSlot {
public:
    // False when an action was already there (the new one is dropped).
    bool set(std::function<void()> action);
    // Runs the action when one is set.
    void run() const;
    bool is_set() const;

private:
    mutable std::mutex mutex_;
    std::function<void()> action_;
};

class DesktopApp final : public velto::gui::AppLifecycle {
public:
    // The application built from the load outcome of the rendering library,
    // the first path of the command line and the shell's storage (none when
    // nothing is persisted).
    static std::unique_ptr<DesktopApp> build(std::optional<core::EngineError> pdfium_load_error,
                                             std::optional<std::string> initial_path,
                                             velto::gui::Storage* storage);

    void update(velto::gui::Context& ctx) override;
    void save(velto::gui::Storage& storage) override;
    // (8, 8, 8) behind everything, 180 of opacity.
    std::array<float, 4> clear_color() const override;

    std::optional<core::EngineError> pdfium_load_error;
    // Opened in a tab once tabs exist; kept until then.
    std::optional<std::string> initial_path;
    std::shared_ptr<OpenRequestQueue> open_requests;
    // Paths taken from the open-request queue, waiting for the opening of
    // files.
    std::vector<std::string> pending_paths;
    diagnostics::JournalHandle logger;
    std::optional<StoredStateNotice> stored_state_notice;
    UpdateConfig updates;
    SecretStoreState secrets;
    std::optional<InstallRecord> install_record;
    std::optional<core::SemanticVersion> rollback_version;
    DataSubfolders folders;
    // Documents of a graphics relaunch, with the recovery copies this
    // process holds locked; reopened once tabs exist.
    RelaunchDocuments relaunch_documents;
    std::optional<PreviousFailures> previous_failures;
    bool reduce_motion = false;
    std::shared_ptr<GraphicsShared> graphics;
    std::shared_ptr<ExitSlot> exit_slot = std::make_shared<ExitSlot>();

    // What the stored state held at the build.
    std::string stored_account_key;
    std::optional<TermsRecord> terms;
    bool agreement_needed = true;
    // The next save writes the stored state (the terms record changed).
    bool save_requested = false;

private:
    DesktopApp() = default;
    // Takes what later launches sent: the window comes to the front when
    // asked; links of online signing are dropped (logged).
    void take_open_requests_of_frame(velto::gui::Context& ctx);

    std::shared_ptr<WindowWaker> waker_;
};

}  // namespace app
