// What every engine job thread shares: the size of its stack (2 MiB unless
// the process environment's ZEZIVIDI_MIN_STACK names another number of
// bytes; read once per process) and the identity (name and a process-unique
// number) that a job thread registers as its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace core {

inline constexpr std::size_t kDefaultJobStackSize = 2097152;
inline constexpr const char* kMinStackVariable = "ZEZIVIDI_MIN_STACK";

// The stack reservation of a job thread; the environment is read on the
// first call only.
std::size_t job_thread_stack_size();

// The size a setting names: an unsigned decimal number of bytes; anything
// else (absent included) gives the default.
std::size_t parse_stack_setting(const char* text);

struct JobThreadIdentity {
    std::string name;
    std::uint64_t number = 0;
};

// A new process-unique job thread number (from 1).
std::uint64_t next_job_thread_number();

// Registers the identity of the calling thread; a job thread does so first.
void register_job_thread(JobThreadIdentity identity);

// The identity registered by the calling thread, if it is a job thread.
std::optional<JobThreadIdentity> current_job_thread();

}  // namespace core
