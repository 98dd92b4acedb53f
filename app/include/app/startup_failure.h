// The final start-up failure message: when no graphics back-end could show
// the window, the program says so in the user's language. The failing
// process may hold a broken graphics state, so the message is shown by a
// fresh process of the program started in message-box mode.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/relaunch.h"
#include "velto/process/process.h"

namespace app {

// Holds the whole message for a process started in message-box mode.
inline constexpr const char* kMessageVariable = "ZEZIVIDI_MESSAGE_GRAPHIQUE";

// "Automatique", "Vulkan", "OpenGL", "Rendu logiciel", ... in the thread's
// language.
std::string backend_display_name(GraphicsBackend backend);

// Title, blank line, explanation, blank line, the back-ends tried and, when
// there are failures, a blank line and one "{name} : {text}" line each; in
// the thread's language, trailing white space removed.
std::string startup_failure_message(const std::vector<BackendFailure>& failures);

using ProcessStarter =
    std::function<std::expected<pid_t, velto::process::ProcessError>(const velto::process::Command&)>;

// The command of the message-box process: this program, no arguments, this
// process's environment with the message set and the relaunch variables
// removed.
velto::process::Command message_process_command(const std::string& message);

// Composes the message in the language of ZEZIVIDI_LANG or the system (also
// for the calling thread's later lookups), and starts the message-box
// process; when it cannot be started, logs "processus du message final
// impossible : {}" and shows the message here. Returns once the process has
// started or the box shown here has been closed.
void show_startup_failure(const std::vector<BackendFailure>& failures,
                          const ProcessStarter& start = velto::process::start_detached);

// Message-box mode: when ZEZIVIDI_MESSAGE_GRAPHIQUE is present (even empty),
// shows its text (invalid UTF-8 replaced) and gives the exit status 0;
// otherwise nothing.
std::optional<int> run_message_box_mode();

}  // namespace app
