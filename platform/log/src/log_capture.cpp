#include "velto/log_capture.h"

namespace velto::log {

class CaptureSink::Collector final : public Sink {
public:
    void write(const Record& record) override {
        std::lock_guard lock(mutex);
        records.push_back({record.level, std::string(record.target), std::string(record.message)});
    }
    mutable std::mutex mutex;
    std::vector<CapturedRecord> records;
};

CaptureSink::CaptureSink() : collector_(std::make_shared<Collector>()), previous_level_(max_level()) {
    set_max_level(Level::Trace);
    add_sink(collector_);
}

CaptureSink::~CaptureSink() {
    remove_sink(collector_.get());
    set_max_level(previous_level_);
}

std::vector<CapturedRecord> CaptureSink::records() const {
    std::lock_guard lock(collector_->mutex);
    return collector_->records;
}

bool CaptureSink::contains(Level level, std::string_view target, std::string_view text) const {
    std::lock_guard lock(collector_->mutex);
    for (const auto& r : collector_->records) {
        if (r.level == level && r.target == target && r.message.find(text) != std::string::npos) return true;
    }
    return false;
}

std::size_t CaptureSink::count(Level level) const {
    std::lock_guard lock(collector_->mutex);
    std::size_t n = 0;
    for (const auto& r : collector_->records) n += r.level == level;
    return n;
}

void CaptureSink::clear() {
    std::lock_guard lock(collector_->mutex);
    collector_->records.clear();
}

}  // namespace velto::log
