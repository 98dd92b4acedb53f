// A sink for tests: collects the records written while it is alive and
// raises the level to Trace for that time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velto/log.h"

namespace velto::log {

struct CapturedRecord {
    Level level;
    std::string target;
    std::string message;
};

class CaptureSink {
public:
    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    std::vector<CapturedRecord> records() const;
    // True when a record of this level and target holds the text.
    bool contains(Level level, std::string_view target, std::string_view text) const;
    std::size_t count(Level level) const;
    void clear();

private:
    class Collector;
    std::shared_ptr<Collector> collector_;
    Level previous_level_;
};

}  // namespace velto::log
