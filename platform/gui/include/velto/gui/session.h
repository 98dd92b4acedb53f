// The desktop session ending the program. SIGTERM, SIGHUP and SIGINT (a
// log-off, a shutdown, a terminal closing, Ctrl+C) all take one road: they are
// blocked in every thread and read by one watcher thread, which tells the
// application and wakes the window's loop. SDL's own handlers stay off.
// The loss of the X connection gets its own last-moment handler.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velto::gui {

// Blocks the three signals in the calling thread. Call it in the main thread
// before any other thread starts: threads inherit the mask, SDL's included.
std::expected<void, std::string> block_session_end_signals();

// Reads the blocked signals on its own thread ("fin de session") and calls
// `on_end` there with the signal number for each one. Stops when destroyed.
class SessionEndWatcher {
public:
    static std::expected<std::unique_ptr<SessionEndWatcher>, std::string> start(std::function<void(int signal)> on_end);
    ~SessionEndWatcher();
    SessionEndWatcher(const SessionEndWatcher&) = delete;
    SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

private:
    SessionEndWatcher() = default;
    struct State;
    std::unique_ptr<State> state_;
};

// Xlib's default answer to a lost X connection is exit(). This installs our
// own for every X connection of the process: it runs `last_words` (write what
// must survive; nothing else is safe then) and ends the process with _exit(1).
// Call after SDL_Init; an empty action puts Xlib's default back.
void set_display_lost_handler(std::function<void()> last_words);

}  // namespace velto::gui
