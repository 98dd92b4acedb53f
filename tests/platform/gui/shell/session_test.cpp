#include "velto/gui/session.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velto::gui {
namespace {

TEST(SessionEnd, EachEndSignalReachesTheWatcher) {
    ASSERT_TRUE(block_session_end_signals());
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> seen;
    auto watcher = SessionEndWatcher::start([&](int signal) {
        std::lock_guard lock(m);
        seen.push_back(signal);
        cv.notify_all();
    });
    ASSERT_TRUE(watcher) << watcher.error();
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        std::unique_lock lock(m);
        // Each signal is waited for before the next: pending signals of one
        // kind merge.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty() && seen.back() == signal; }))
            << "signal " << signal << " never reached the watcher";
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
    watcher->reset();  // stops and joins at once
}

}  // namespace
}  // namespace velto::gui
