// The process-wide logger: every record has a level, a target (the module
// path, such as "kestrum::parser") and a message. Records go to every
// installed sink; the journal file and its writer thread are sinks like any
// other, so callers never change when a sink is added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velto::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);
// Reads "error", "warn", "info", "debug", "trace" or "off" (any case).
bool parse_level(std::string_view text, Level* out);

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Called from any thread; a sink serialises its own output.
    virtual void write(const Record& record) = 0;
    virtual void flush() {}
};

// The most verbose level that is logged at all (default Info, or the value
// of the environment variable ZEZIVIDI_LOG when it names a level).
Level max_level();
void set_max_level(Level level);
inline bool enabled(Level level) { return level != Level::Off && level <= max_level(); }

// Sinks are shared: the logger keeps them alive while installed.
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const Sink* sink);
void flush();

// Writes the record to every sink (no level check: see enabled()).
void emit(Level level, std::string_view target, std::string_view message);

// Writes "LEVEL target: message" lines to standard error.
std::shared_ptr<Sink> make_stderr_sink();

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level)) return;
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    emit(level, target, text);
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace velto::log
