#include "velto/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace velto::log {
namespace {

Level level_from_environment() {
    Level level = Level::Info;
    if (const char* text = std::getenv("ZEZIVIDI_LOG")) parse_level(text, &level);
    return level;
}

std::atomic<Level>& current_level() {
    static std::atomic<Level> level{level_from_environment()};
    return level;
}

struct SinkList {
    std::mutex mutex;
    std::vector<std::shared_ptr<Sink>> sinks;
};

SinkList& sink_list() {
    static SinkList* list = new SinkList;  // never destroyed: threads may log at exit
    return *list;
}

class StderrSink final : public Sink {
public:
    void write(const Record& record) override {
        std::lock_guard lock(mutex_);
        std::string line = fmt::format("{} {}: {}\n", level_name(record.level), record.target, record.message);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    void flush() override { std::fflush(stderr); }

private:
    std::mutex mutex_;
};

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Off: return "OFF";
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "?";
}

bool parse_level(std::string_view text, Level* out) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    static constexpr std::pair<std::string_view, Level> names[] = {
        {"off", Level::Off},     {"error", Level::Error}, {"warn", Level::Warn},
        {"info", Level::Info},   {"debug", Level::Debug}, {"trace", Level::Trace},
    };
    for (const auto& [name, level] : names) {
        if (lower == name) {
            *out = level;
            return true;
        }
    }
    return false;
}

Level max_level() { return current_level().load(std::memory_order_relaxed); }
void set_max_level(Level level) { current_level().store(level, std::memory_order_relaxed); }

void add_sink(std::shared_ptr<Sink> sink) {
    auto& list = sink_list();
    std::lock_guard lock(list.mutex);
    list.sinks.push_back(std::move(sink));
}

void remove_sink(const Sink* sink) {
    auto& list = sink_list();
    std::lock_guard lock(list.mutex);
    std::erase_if(list.sinks, [sink](const auto& s) { return s.get() == sink; });
}

void flush() {
    auto& list = sink_list();
    std::lock_guard lock(list.mutex);
    for (auto& sink : list.sinks) sink->flush();
}

void emit(Level level, std::string_view target, std::string_view message) {
    auto& list = sink_list();
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard lock(list.mutex);
        sinks = list.sinks;
    }
    const Record record{level, target, message};
    for (auto& sink : sinks) sink->write(record);
}

std::shared_ptr<Sink> make_stderr_sink() { return std::make_shared<StderrSink>(); }

}  // namespace velto::log
