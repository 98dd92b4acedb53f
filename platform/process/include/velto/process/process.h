// Child processes on Linux.
//
// A captured run gets /dev/null as standard input and a pipe for each of its
// output streams, and lives in a process group of its own, so that stopping
// it also stops what it started (a shell script that starts the real
// program, for instance). A detached start gets a session of its own and the
// caller's standard streams, and is not waited for. Every child starts with
// the default signal dispositions and an empty signal mask, and inherits no
// descriptor beyond its three standard streams.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velto::process {

struct ProcessError {
    std::string operation;  // what failed, in French ("création du processus", ...)
    std::error_code code;

    // "{operation} : {system text}".
    std::string text() const;
};

// An environment block: "NAME=value" entries, each name once.
class Environment {
public:
    Environment() = default;
    // A copy of this process's environment as it is now.
    static Environment current();
    // Entries without '=' are dropped; a later entry replaces an earlier one.
    static Environment from_entries(const std::vector<std::string>& entries);

    std::optional<std::string> get(std::string_view name) const;
    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

struct Command {
    // Run as given: no search in PATH, so nothing in the environment changes
    // which program starts.
    std::filesystem::path program;
    std::string argv0;  // empty: the program's path
    std::vector<std::string> arguments;
    std::optional<Environment> environment;  // none: this process's environment
    std::optional<std::filesystem::path> working_directory;
};

// The file through which the running program can start itself again. It
// names the running image even when its file has since been replaced.
inline constexpr const char* kSelfExecutable = "/proc/self/exe";

// The path of the running program's file.
std::expected<std::filesystem::path, ProcessError> current_executable_path();

// A command that starts this program again, without arguments, with this
// process's environment.
Command self_command();

struct ExitStatus {
    bool exited = false;  // ended by exit(); otherwise killed by `signal`
    int code = 0;
    int signal = 0;

    bool success() const { return exited && code == 0; }
};

// A child with captured output. The destructor stops a child that is still
// running (as terminate() does) and reaps it.
class Child {
public:
    static std::expected<Child, ProcessError> start(const Command& command);

    Child() = default;
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Waits at most `timeout` for output or for the end of the child, and
    // keeps what it read (beyond `max_output_bytes` a stream is read and
    // dropped, so the child never blocks on a full pipe). Returns true once
    // the child has ended and its output has been read.
    bool pump(std::chrono::milliseconds timeout);

    // The status once the child has ended.
    std::optional<ExitStatus> status() const { return status_; }

    // Sends SIGTERM to the child's process group, waits up to `grace` for the
    // group to end, then sends SIGKILL; reaps the child.
    void terminate(std::chrono::milliseconds grace);

    std::string take_stdout() { return std::move(out_); }
    std::string take_stderr() { return std::move(err_); }
    bool stdout_truncated() const { return out_truncated_; }
    bool stderr_truncated() const { return err_truncated_; }

    std::size_t max_output_bytes = std::size_t{16} << 20;

private:
    void close_pipes();
    void reap_if_ended();
    void drain();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<ExitStatus> status_;
    std::string out_;
    std::string err_;
    bool out_truncated_ = false;
    bool err_truncated_ = false;
};

struct RunLimits {
    std::chrono::milliseconds timeout{0};  // 0: no time limit
    std::chrono::milliseconds grace{2000};
    std::size_t max_output_bytes = std::size_t{16} << 20;
    const std::atomic<bool>* cancel = nullptr;  // checked every 20 ms
};

struct RunResult {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;
    bool cancelled = false;
    bool output_truncated = false;  // either stream went beyond the limit
};

// Starts the command and waits for it, reading both streams; a time-out or a
// cancellation stops the child's process group.
std::expected<RunResult, ProcessError> run(const Command& command, const RunLimits& limits);

// Starts the command in a session of its own with this process's standard
// streams and does not wait for it; a thread of this process reaps it when it
// ends. Returns the child's process id.
std::expected<pid_t, ProcessError> start_detached(const Command& command);

}  // namespace velto::process
