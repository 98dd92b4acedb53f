#include "app/diagnostics/journal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <vector>

#include "app/data_folder.h"
#include "app/i18n.h"
#include "crash_hook.h"
#include "velto/log.h"
#include "velto/os/thread.h"

namespace app::diagnostics {

namespace {

constexpr std::string_view kVersion = "0.1.25";
// Lines waiting for the writer beyond this are dropped: a thread that logs
// in a loop must not grow the queue without bound while the disk is slow.
constexpr std::size_t kMaxQueuedLines = 20000;

std::atomic<std::uint8_t> g_report_language{kLanguageEnglish};

std::tm utc(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    if (seconds < 0) seconds = 0;
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    return tm;
}

void write_all_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // write errors on the journal are ignored
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Returns the running byte count; past the limit nothing more is written.
std::size_t write_journal_line(int fd, std::string_view text, std::size_t written) {
    if (written > kJournalByteLimit) return written;
    std::string line(text);
    line += '\n';
    write_all_fd(fd, line);
    return written + line.size();
}

void prune_reports(const std::filesystem::path& reports) {
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(reports, error), end; !error && it != end;
         it.increment(error))
        entries.push_back(it->path());
    if (entries.size() <= kKeptReports) return;
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i + kKeptReports < entries.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(entries[i], ignored);
    }
}

}  // namespace

class Journal {
public:
    Journal(std::filesystem::path folder, std::string session_id, std::chrono::system_clock::time_point start)
        : folder_(std::move(folder)), session_id_(std::move(session_id)), start_(start) {}

    ~Journal() { finish(false); }

    bool start() {
        auto thread = velto::os::start_thread("journal", 0, [this] { run(); });
        if (!thread) return false;
        thread_ = std::move(*thread);
        return true;
    }

    void push(std::string line) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || queue_.size() >= kMaxQueuedLines) return;
            queue_.push_back(std::move(line));
        }
        wake_.notify_one();
    }

    // normal: write the end marker; otherwise the senders just went away.
    void finish(bool normal) {
        {
            std::lock_guard lock(mutex_);
            if (normal) end_requested_ = true;
            closed_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        if (error) {
            std::string text =
                fmt::format("journal impossible dans {} : {}\n", folder_.native(), error.message());
            std::fwrite(text.data(), 1, text.size(), stderr);
            stop();
            return;
        }
        const std::filesystem::path journal = folder_ / "journal.txt";
        const std::filesystem::path previous = folder_ / "journal-precedent.txt";
        std::filesystem::rename(journal, previous, error);  // no journal yet is the usual failure
        prune_reports(folder_ / "rapports");
        int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            stop();
            return;
        }
        std::uint8_t own_language = thread_language();
        set_thread_language(report_language());
        std::string title =
            message_text_args("report-journal-title", {{"app", std::string(kApplicationName)}});
        std::string header = report_header(title, session_id_, start_);
        set_thread_language(own_language);
        while (!header.empty() && (header.back() == '\n' || header.back() == ' ')) header.pop_back();
        std::size_t written = write_journal_line(fd, fmt::format("session {}\n{}\n", session_id_, header), 0);

        while (true) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || closed_; });
            std::deque<std::string> lines = std::exchange(queue_, {});
            bool closing = closed_;
            bool normal = end_requested_;
            lock.unlock();
            for (const std::string& line : lines) written = write_journal_line(fd, line, written);
            if (closing) {
                if (normal) write_journal_line(fd, kEndMarker, 0);
                break;
            }
        }
        ::fsync(fd);
        ::close(fd);
        stop();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
    }

    std::filesystem::path folder_;
    std::string session_id_;
    std::chrono::system_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool end_requested_ = false;
    bool closed_ = false;
    bool stopped_ = false;
    velto::os::Thread thread_;
};

namespace {

class JournalSink final : public velto::log::Sink {
public:
    explicit JournalSink(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void write(const velto::log::Record& record) override {
        journal_->push(
            fmt::format("{} {} : {}", velto::log::level_name(record.level), record.target, record.message));
    }

private:
    std::shared_ptr<Journal> journal_;
};

struct LoggingState {
    std::mutex mutex;
    std::shared_ptr<Journal> journal;
    std::shared_ptr<velto::log::Sink> journal_sink;
    std::shared_ptr<velto::log::Sink> stderr_sink;
    std::string session_id;
};

LoggingState& logging_state() {
    static LoggingState* state = new LoggingState;  // never destroyed: threads may log at exit
    return *state;
}

}  // namespace

std::string make_session_id(std::chrono::system_clock::time_point start, long pid) {
    std::tm tm = utc(start);
    return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}-{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, pid);
}

std::string format_start_date(std::chrono::system_clock::time_point start) {
    std::tm tm = utc(start);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string system_text() {
    std::string text = "linux x86_64";
    struct utsname names {};
    if (::uname(&names) == 0 && names.release[0] != '\0') text += fmt::format(" (Linux {})", names.release);
    return text;
}

std::string report_header(std::string_view title, std::string_view session_id,
                          std::chrono::system_clock::time_point start) {
    std::string header(title);
    header += '\n';
    header +=
        message_text_args("report-application", {{"name", fmt::format("{} {}", kApplicationName, kVersion)}});
    header += '\n';
    header += message_text_args("report-system", {{"system", system_text()}});
    header += '\n';
    header += message_text_args("report-session",
                                {{"session", std::string(session_id)}, {"date", format_start_date(start)}});
    header += '\n';
    return header;
}

void set_report_language(std::uint8_t language) {
    g_report_language.store(language);
}
std::uint8_t report_language() {
    return g_report_language.load();
}

JournalHandle start_logging(const std::optional<std::filesystem::path>& diagnostic_folder,
                            std::uint8_t language) {
    set_report_language(language);
    LoggingState& state = logging_state();
    std::lock_guard lock(state.mutex);
    auto start = std::chrono::system_clock::now();
    state.session_id = make_session_id(start, static_cast<long>(::getpid()));
    if (std::getenv("ZEZIVIDI_LOG") && !state.stderr_sink) {
        state.stderr_sink = velto::log::make_stderr_sink();
        velto::log::add_sink(state.stderr_sink);
    }
    if (!diagnostic_folder || state.journal) return state.journal;

    auto journal = std::make_shared<Journal>(*diagnostic_folder, state.session_id, start);
    if (!journal->start()) {
        std::string text =
            fmt::format("journal impossible dans {} : thread non créé\n", diagnostic_folder->native());
        std::fwrite(text.data(), 1, text.size(), stderr);
        return nullptr;
    }
    state.journal = journal;
    state.journal_sink = std::make_shared<JournalSink>(journal);
    velto::log::add_sink(state.journal_sink);

    // The crash report's header is prepared now: nothing may be formatted
    // once the process is failing.
    std::uint8_t own_language = thread_language();
    set_thread_language(language);
    std::string title = message_text_args("report-crash-title", {{"app", std::string(kApplicationName)}});
    std::string header = report_header(title, state.session_id, start);
    set_thread_language(own_language);
    install_crash_hook(*diagnostic_folder / "rapports", state.session_id, header);
    return journal;
}

void finish_session_journal() {
    LoggingState& state = logging_state();
    std::shared_ptr<Journal> journal;
    {
        std::lock_guard lock(state.mutex);
        if (state.journal_sink) velto::log::remove_sink(state.journal_sink.get());
        state.journal_sink.reset();
        journal = std::move(state.journal);
    }
    if (journal) journal->finish(true);
}

void release_logger(JournalHandle& handle) {
    finish_session_journal();
    handle.reset();
}

std::string current_session_id() {
    LoggingState& state = logging_state();
    std::lock_guard lock(state.mutex);
    return state.session_id;
}

}  // namespace app::diagnostics
