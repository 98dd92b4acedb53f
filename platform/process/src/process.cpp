#include "velto/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace velto::process {
namespace {

using Clock = std::chrono::steady_clock;

ProcessError error_of(std::string operation, int code) {
    return ProcessError{std::move(operation), std::error_code(code, std::generic_category())};
}

std::string_view name_of(std::string_view entry) {
    const auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// The signals whose disposition a child must not inherit: the window blocks
// or ignores some of them, and a child with SIGTERM blocked cannot be
// stopped politely.
void reset_signals(posix_spawnattr_t& attr) {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
}

struct CStrings {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    char* const* finish() {
        pointers.clear();
        for (std::string& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// The one place that calls posix_spawn. `out_fd` and `err_fd` are the write
// ends for the child's stdout and stderr (-1: inherited, and stdin too).
std::expected<pid_t, ProcessError> spawn(const Command& command, int out_fd, int err_fd, bool detached) {
    if (command.program.empty()) return std::unexpected(error_of("programme à lancer absent", ENOENT));

    CStrings argv;
    argv.storage.push_back(command.argv0.empty() ? command.program.string() : command.argv0);
    for (const std::string& a : command.arguments) argv.storage.push_back(a);
    CStrings envp;
    envp.storage = command.environment ? command.environment->entries() : Environment::current().entries();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return std::unexpected(error_of("préparation du processus", rc));
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(error_of("préparation du processus", rc));
    }

    int rc = 0;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
        rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (rc == 0 && out_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
        if (rc == 0 && err_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    }
    if (rc == 0 && command.working_directory)
        rc = posix_spawn_file_actions_addchdir_np(&actions, command.working_directory->c_str());
    // Descriptors opened without O_CLOEXEC elsewhere in the program (a lock
    // file, a socket) must not outlive us in the child.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);
    reset_signals(attr);

    pid_t pid = -1;
    if (rc == 0)
        rc = posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.finish(), envp.finish());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(error_of("création du processus " + command.program.string(), rc));
    return pid;
}

// Reads what is available from a non-blocking descriptor. Returns false at
// end of stream (or on an error that ends it).
bool read_some(int fd, std::string& into, std::size_t limit, bool& truncated) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = into.size() < limit ? limit - into.size() : 0;
            const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
            into.append(buffer, keep);
            if (keep < static_cast<std::size_t>(n)) truncated = true;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

ExitStatus decode_status(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) {
        s.exited = true;
        s.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        s.signal = WTERMSIG(raw);
    }
    return s;
}

// Whether a process of the group still runs. Zombies do not count: where
// nothing reaps orphans promptly (a container's first process), a killed
// member lingers as one, and waiting for it would only burn the grace period.
bool group_alive(pid_t pgid) {
    if (::kill(-pgid, 0) != 0 && errno != EPERM) return false;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return true;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (n <= 0) continue;
        buffer[n] = '\0';
        // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
        const char* close = std::strrchr(buffer, ')');
        if (!close) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
        if (pgrp == pgid && state != 'Z' && state != 'X') return true;
    }
    return false;
}

}  // namespace

std::string ProcessError::text() const {
    return operation + " : " + code.message();
}

Environment Environment::current() {
    std::vector<std::string> entries;
    for (char** p = environ; p && *p; ++p) entries.emplace_back(*p);
    return from_entries(entries);
}

Environment Environment::from_entries(const std::vector<std::string>& entries) {
    Environment env;
    for (const std::string& e : entries) {
        const auto eq = e.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        env.set(std::string_view(e).substr(0, eq), std::string_view(e).substr(eq + 1));
    }
    return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
    for (const std::string& e : entries_)
        if (name_of(e) == name) return e.substr(name.size() + 1);
    return std::nullopt;
}

void Environment::set(std::string_view name, std::string_view value) {
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append("=").append(value);
    for (std::string& e : entries_) {
        if (name_of(e) == name) {
            e = std::move(entry);
            return;
        }
    }
    entries_.push_back(std::move(entry));
}

void Environment::remove(std::string_view name) {
    std::erase_if(entries_, [&](const std::string& e) { return name_of(e) == name; });
}

std::expected<std::filesystem::path, ProcessError> current_executable_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink(kSelfExecutable, ec);
    if (ec) return std::unexpected(ProcessError{"chemin du programme introuvable", ec});
    return path;
}

Command self_command() {
    Command command;
    command.program = kSelfExecutable;
    if (auto path = current_executable_path()) command.argv0 = path->string();
    return command;
}

// ---- Child ----------------------------------------------------------------

std::expected<Child, ProcessError> Child::start(const Command& command) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(error_of("création d'un tube", errno));
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::unexpected(error_of("création d'un tube", e));
    }
    auto pid = spawn(command, out_pipe[1], err_pipe[1], /*detached=*/false);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (!pid) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return std::unexpected(pid.error());
    }
    ::fcntl(out_pipe[0], F_SETFL, ::fcntl(out_pipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(err_pipe[0], F_SETFL, ::fcntl(err_pipe[0], F_GETFL) | O_NONBLOCK);
    Child child;
    child.pid_ = *pid;
    child.out_fd_ = out_pipe[0];
    child.err_fd_ = err_pipe[0];
    return child;
}

Child::~Child() {
    if (pid_ > 0 && !status_) terminate(std::chrono::milliseconds(2000));
    close_pipes();
}

Child::Child(Child&& other) noexcept {
    *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept {
    if (this == &other) return *this;
    if (pid_ > 0 && !status_) terminate(std::chrono::milliseconds(2000));
    close_pipes();
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    out_truncated_ = other.out_truncated_;
    err_truncated_ = other.err_truncated_;
    max_output_bytes = other.max_output_bytes;
    return *this;
}

void Child::close_pipes() {
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
    out_fd_ = err_fd_ = -1;
}

void Child::reap_if_ended() {
    if (pid_ <= 0 || status_) return;
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = decode_status(raw);
    } else if (r < 0) {
        // Reaped elsewhere (a SIGCHLD handler of someone else): its status is lost.
        status_ = ExitStatus{.exited = false, .code = 0, .signal = 0};
    }
}

void Child::drain() {
    if (out_fd_ >= 0 && !read_some(out_fd_, out_, max_output_bytes, out_truncated_)) {
        ::close(out_fd_);
        out_fd_ = -1;
    }
    if (err_fd_ >= 0 && !read_some(err_fd_, err_, max_output_bytes, err_truncated_)) {
        ::close(err_fd_);
        err_fd_ = -1;
    }
}

bool Child::pump(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return true;
    reap_if_ended();
    if (status_) {
        // The child has ended; what it wrote is in the pipes already. A
        // process it left behind may keep them open, so read only what is
        // there now.
        drain();
        close_pipes();
        return true;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    // The end of the child is learnt by polling waitpid, so a wait is cut
    // into short slices even while the pipes stay silent.
    const auto slice = std::min<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(20));
    if (n > 0) {
        int rc;
        do {
            rc = ::poll(fds, n, static_cast<int>(slice.count()));
        } while (rc < 0 && errno == EINTR);
        if (rc > 0) drain();
    } else if (slice.count() > 0) {
        std::this_thread::sleep_for(slice);
    }
    reap_if_ended();
    if (status_) {
        drain();
        close_pipes();
        return true;
    }
    return false;
}

void Child::terminate(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    // The whole group: a launcher that has already ended may have left the
    // real program running in it.
    reap_if_ended();
    ::kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + grace;
    for (;;) {
        reap_if_ended();
        if (status_ && !group_alive(pid_)) break;
        if (Clock::now() >= deadline) {
            ::kill(-pid_, SIGKILL);
            break;
        }
        if (out_fd_ >= 0 || err_fd_ >= 0) drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!status_) {
        int raw = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &raw, 0);
        } while (r < 0 && errno == EINTR);
        status_ = r == pid_ ? decode_status(raw) : ExitStatus{};
    }
    drain();
    close_pipes();
}

// ---- run ------------------------------------------------------------------

std::expected<RunResult, ProcessError> run(const Command& command, const RunLimits& limits) {
    auto child = Child::start(command);
    if (!child) return std::unexpected(child.error());
    child->max_output_bytes = limits.max_output_bytes;
    RunResult result;
    const auto start = Clock::now();
    for (;;) {
        if (child->pump(std::chrono::milliseconds(20))) break;
        if (limits.cancel && limits.cancel->load()) {
            result.cancelled = true;
            child->terminate(limits.grace);
            break;
        }
        if (limits.timeout.count() > 0 && Clock::now() - start >= limits.timeout) {
            result.timed_out = true;
            child->terminate(limits.grace);
            break;
        }
    }
    result.status = child->status().value_or(ExitStatus{});
    result.output_truncated = child->stdout_truncated() || child->stderr_truncated();
    result.out = child->take_stdout();
    result.err = child->take_stderr();
    return result;
}

std::expected<pid_t, ProcessError> start_detached(const Command& command) {
    auto pid = spawn(command, -1, -1, /*detached=*/true);
    if (!pid) return pid;
    // Nobody waits for a detached child; without this it would stay a zombie
    // for as long as we run.
    const pid_t child = *pid;
    try {
        std::thread([child] {
            int raw = 0;
            while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child still runs; it is reaped when we end.
    }
    return child;
}

}  // namespace velto::process
