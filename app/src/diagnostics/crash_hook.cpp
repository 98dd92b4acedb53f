#include "crash_hook.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace app::diagnostics {
namespace {

constexpr int kMaxReports = 3;

// Everything the handlers need is prepared at installation: a failing
// process can no longer allocate or format safely.
struct CrashSetup {
    char folder[4096] = {};
    char prefix[4096] = {};  // "{folder}/{session}-panique-"
    char header[8192] = {};
    std::size_t header_length = 0;
};
CrashSetup g_setup;
std::atomic<int> g_reports{0};
std::atomic<bool> g_installed{false};

void write_text(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}
void write_text(int fd, const char* text) {
    write_text(fd, text, std::strlen(text));
}

// Creates the folder and its missing parents (the journal thread may not
// have made the diagnostic folder yet).
void make_folders(const char* folder) {
    char path[sizeof g_setup.folder];
    std::size_t length = std::strlen(folder);
    std::memcpy(path, folder, length + 1);
    for (std::size_t i = 1; i <= length; ++i) {
        if (path[i] != '/' && path[i] != '\0') continue;
        char saved = path[i];
        path[i] = '\0';
        ::mkdir(path, 0700);
        path[i] = saved;
    }
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV (accès mémoire invalide)";
        case SIGBUS:
            return "SIGBUS (erreur de bus)";
        case SIGILL:
            return "SIGILL (instruction illégale)";
        case SIGFPE:
            return "SIGFPE (erreur arithmétique)";
        case SIGABRT:
            return "SIGABRT (arrêt demandé)";
        default:
            return "signal inconnu";
    }
}

// Writes one report; async-signal-safe apart from backtrace(), which was
// called once at installation so that it needs no further loading.
void write_report(const char* cause_label, const char* cause) {
    int n = g_reports.fetch_add(1) + 1;
    if (n > kMaxReports || !g_installed.load()) return;
    make_folders(g_setup.folder);
    char path[4200];
    std::size_t length = std::strlen(g_setup.prefix);
    std::memcpy(path, g_setup.prefix, length);
    path[length++] = static_cast<char>('0' + n);
    std::memcpy(path + length, ".txt", 5);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    write_text(fd, g_setup.header, g_setup.header_length);
    write_text(fd, "\n");
    write_text(fd, cause_label);
    write_text(fd, cause);
    write_text(fd, "\n\npile d'appels :\n");
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
}

[[noreturn]] void abort_now() {
    // Our own SIGABRT handler must not report the abort a second time.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGABRT, &action, nullptr);
    std::abort();
}

void on_signal(int sig) {
    write_report("signal : ", signal_name(sig));
    abort_now();
}

[[noreturn]] void on_terminate() {
    const char* what = "sans exception en cours";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "exception d'un type inconnu";
        }
    }
    write_report("échec inattendu : ", what);
    abort_now();
}

}  // namespace

void install_crash_hook(const std::filesystem::path& reports_folder, const std::string& session_id,
                        const std::string& header) {
    std::string prefix = (reports_folder / (session_id + "-panique-")).native();
    if (reports_folder.native().size() >= sizeof g_setup.folder || prefix.size() >= sizeof g_setup.prefix)
        return;
    std::memcpy(g_setup.folder, reports_folder.c_str(), reports_folder.native().size() + 1);
    std::memcpy(g_setup.prefix, prefix.c_str(), prefix.size() + 1);
    g_setup.header_length = std::min(header.size(), sizeof g_setup.header - 1);
    std::memcpy(g_setup.header, header.data(), g_setup.header_length);

    void* warm_up[1];
    ::backtrace(warm_up, 1);

    // An alternate stack lets the handler run after a stack overflow.
    static char* alternate_stack = new char[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = 64 * 1024;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &action, nullptr);
    std::set_terminate(on_terminate);
    g_installed.store(true);
}

}  // namespace app::diagnostics
