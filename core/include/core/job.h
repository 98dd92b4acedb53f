// Engine jobs: one body of long work on a thread of its own, with progress
// counters, a cancel flag and a result slot that the starter polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/engine_error.h"
#include "core/engine_jobs.h"
#include "velto/os/thread.h"

namespace core {

// Called with (done, total) after each change of either counter; must be
// safe to call from any thread and must not block.
using RepaintNotifier = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct JobControls {
    std::shared_ptr<std::atomic<std::uint64_t>> done = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> total = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<const RepaintNotifier> notifier;  // optional
};

// One step of a multi-step job is done.
void advance_progress(const JobControls& controls);
// The job announces `steps` more steps before starting them.
void add_progress_total(const JobControls& controls, std::uint64_t steps);

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What ends up in a job's result slot: the body's result, or the text of an
// unexpected failure that escaped the body.
struct JobFailure {
    std::string text;
};

template <typename T>
class ResultSlot {
public:
    void fill(std::variant<T, JobFailure> outcome) {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
        filled_.store(true, std::memory_order_release);
    }
    bool filled() const { return filled_.load(std::memory_order_acquire); }
    // Takes the outcome out once the job has finished.
    std::optional<std::variant<T, JobFailure>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(outcome_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> filled_{false};
    std::optional<std::variant<T, JobFailure>> outcome_;
};

template <typename T>
struct JobHandle {
    std::string name;
    std::uint64_t number = 0;  // process-unique job thread number
    std::shared_ptr<ResultSlot<T>> slot;
    velto::os::Thread thread;
    JobControls controls;
    CancelFlag cancel;

    bool finished() const { return slot->filled(); }
};

inline constexpr std::size_t kJobStackSize = 2u << 20;

std::string describe_current_exception();

// Starts `body` on a new thread named `name`. The body runs under a
// catch-all: an escaping failure lands in the slot as a JobFailure.
// A refused thread creation is an error value, never a crash.
template <typename T>
EngineResult<JobHandle<T>> job_spawn(std::string name, JobControls controls, std::function<T(const JobControls&, const CancelFlag&)> body) {
    JobHandle<T> handle;
    handle.name = name;
    handle.number = next_job_thread_number();
    handle.slot = std::make_shared<ResultSlot<T>>();
    handle.controls = controls;
    handle.cancel = std::make_shared<std::atomic<bool>>(false);
    auto thread = velto::os::start_thread(
        name, job_thread_stack_size(),
        [identity = JobThreadIdentity{name, handle.number}, slot = handle.slot, controls, cancel = handle.cancel,
         body = std::move(body)] {
            register_job_thread(identity);
            try {
                slot->fill(body(controls, cancel));
            } catch (...) {
                slot->fill(JobFailure{describe_current_exception()});
            }
        });
    if (!thread)
        return std::unexpected(EngineError{
            EngineError::Interrupted{"création d'un thread de travail : " + thread.error().message()}});
    handle.thread = std::move(*thread);
    return handle;
}

}  // namespace core
