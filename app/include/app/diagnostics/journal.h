// The session journal and crash reports. The journal is the file
// "journal.txt" of the diagnostic folder, written by one thread named
// "journal"; the logger only queues lines to it, so logging never waits on
// the disk. The previous session's journal moves to "journal-precedent.txt".
// Crash reports go to the sub-folder "rapports".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app::diagnostics {

inline constexpr std::size_t kJournalByteLimit = std::size_t{2} * 1024 * 1024;
inline constexpr std::size_t kKeptReports = 10;
inline constexpr std::string_view kEndMarker = "fin normale de la session";

// "{UTC year-month-day-hour-minute-second}-{pid}".
std::string make_session_id(std::chrono::system_clock::time_point start, long pid);
// "{year}-{month}-{day} {hour}:{minute}:{second} UTC"; times before 1970
// are written as 1970-01-01 00:00:00 UTC.
std::string format_start_date(std::chrono::system_clock::time_point start);
// "linux x86_64 (Linux {kernel release})"; without the parentheses when the
// release cannot be read.
std::string system_text();

// The four lines title, application, system and session, each ending in "\n",
// in the calling thread's language.
std::string report_header(std::string_view title, std::string_view session_id,
                          std::chrono::system_clock::time_point start);

// The process-wide interface language used for journal and report texts.
void set_report_language(std::uint8_t language);
std::uint8_t report_language();

class Journal;

// What main and the application keep; the journal lives while a handle does.
using JournalHandle = std::shared_ptr<Journal>;

// Records the language for reports, installs the logger's sinks (the journal
// when a folder is given; standard error when ZEZIVIDI_LOG is set), the
// crash-report hook, and starts the journal thread.
JournalHandle start_logging(const std::optional<std::filesystem::path>& diagnostic_folder,
                            std::uint8_t language);

// Writes the end marker, waits for the journal thread and removes the sinks;
// later calls do nothing.
void finish_session_journal();
void release_logger(JournalHandle& handle);

// The session id of the running journal ("" before start_logging).
std::string current_session_id();

}  // namespace app::diagnostics
