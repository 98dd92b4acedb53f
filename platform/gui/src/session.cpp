#include "velto/gui/session.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "velto/log.h"

#include <X11/Xlib.h>  // last: its macros clash with other headers

namespace velto::gui {

namespace {

sigset_t session_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

std::function<void()>& display_lost_action() {
    static std::function<void()> action;
    return action;
}

int on_display_lost(Display*) {
    velto::log::error("velto::gui::session", "connexion au serveur X perdue");
    if (auto& action = display_lost_action()) action();
    velto::log::flush();
    ::_exit(1);
}

}  // namespace

std::expected<void, std::string> block_session_end_signals() {
    const sigset_t set = session_signals();
    if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0)
        return std::unexpected(fmt::format("signaux de fin de session non bloqués : {}", std::strerror(err)));
    return {};
}

struct SessionEndWatcher::State {
    int signal_fd = -1;
    int stop_fd = -1;
    std::thread thread;
};

std::expected<std::unique_ptr<SessionEndWatcher>, std::string> SessionEndWatcher::start(
    std::function<void(int)> on_end) {
    const sigset_t set = session_signals();
    std::unique_ptr<SessionEndWatcher> watcher(new SessionEndWatcher());
    watcher->state_ = std::make_unique<State>();
    State& s = *watcher->state_;
    s.signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (s.signal_fd < 0) return std::unexpected(fmt::format("signalfd : {}", std::strerror(errno)));
    s.stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (s.stop_fd < 0) return std::unexpected(fmt::format("eventfd : {}", std::strerror(errno)));
    try {
        s.thread = std::thread([&s, on_end = std::move(on_end)] {
            pthread_setname_np(pthread_self(), "fin de session");
            pollfd fds[2] = {{s.signal_fd, POLLIN, 0}, {s.stop_fd, POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (fds[1].revents) return;
                signalfd_siginfo info;
                if (::read(s.signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
                velto::log::info("velto::gui::session", "signal de fin reçu : {}",
                                 sigabbrev_np(static_cast<int>(info.ssi_signo)));
                if (on_end) on_end(static_cast<int>(info.ssi_signo));
            }
        });
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("fil de fin de session impossible à créer : {}", e.what()));
    }
    return watcher;
}

SessionEndWatcher::~SessionEndWatcher() {
    if (!state_) return;
    if (state_->thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(state_->stop_fd, &one, sizeof one);
        state_->thread.join();
    }
    if (state_->signal_fd >= 0) ::close(state_->signal_fd);
    if (state_->stop_fd >= 0) ::close(state_->stop_fd);
}

void set_display_lost_handler(std::function<void()> last_words) {
    const bool install = static_cast<bool>(last_words);
    display_lost_action() = std::move(last_words);
    XSetIOErrorHandler(install ? on_display_lost : nullptr);
}

}  // namespace velto::gui
