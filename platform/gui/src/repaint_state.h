// Shared state behind RepaintNotifier: the earliest wanted frame time and the
// single pending wake-up event. Written by any thread, read by the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

namespace velto::gui {

struct RepaintState {
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    std::uint32_t event_type = 0;  // SDL event type of the wake-up; 0: no loop to wake
    std::atomic<std::int64_t> deadline_ns{kNever};
    std::atomic<bool> event_pending{false};
    std::atomic<std::uint64_t> wakeups_pushed{0};

    std::mutex mutex;  // guards `alive` against the loop shutting SDL down
    bool alive = true;

    static std::int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    }
    // Lowers the deadline to `when`; true when it became earlier.
    bool lower_deadline(std::int64_t when);
    // Pushes one wake-up event unless one is already waiting.
    void wake();
    // The loop took the wake-up event.
    void wake_taken() { event_pending.store(false); }
    // The loop starts a frame: later requests set a new deadline.
    void frame_started() { deadline_ns.store(kNever); }
    // The loop ends: later requests are dropped.
    void shut_down();
};

}  // namespace velto::gui
