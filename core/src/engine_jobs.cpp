#include "core/engine_jobs.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace core {
namespace {

std::atomic<std::uint64_t> g_thread_numbers{0};
thread_local std::optional<JobThreadIdentity> t_identity;

}  // namespace

std::size_t parse_stack_setting(const char* text) {
    if (text == nullptr || *text == '\0') return kDefaultJobStackSize;
    const char* end = text + std::strlen(text);
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) return kDefaultJobStackSize;
    return value;
}

std::size_t job_thread_stack_size() {
    // Read on first use and kept for the life of the process. A setting of 0
    // leaves the choice to the system.
    static const std::size_t size = parse_stack_setting(std::getenv(kMinStackVariable));
    return size;
}

std::uint64_t next_job_thread_number() {
    return g_thread_numbers.fetch_add(1) + 1;
}

void register_job_thread(JobThreadIdentity identity) {
    t_identity = std::move(identity);
}

std::optional<JobThreadIdentity> current_job_thread() {
    return t_identity;
}

}  // namespace core
