#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/job.h"

using namespace core;

TEST(Job, BodyResultReachesTheSlotAndProgressTheNotifier) {
    JobControls controls;
    std::atomic<int> calls{0};
    controls.notifier = std::make_shared<const RepaintNotifier>([&](std::uint64_t, std::uint64_t) { ++calls; });
    auto job = job_spawn<EngineResult<int>>("combiner", controls, [](const JobControls& c, const CancelFlag&) {
        add_progress_total(c, 4);  // three files plus one
        for (int i = 0; i < 4; ++i) advance_progress(c);
        return EngineResult<int>(42);
    });
    ASSERT_TRUE(job);
    job->thread.join();
    auto outcome = job->slot->take();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<EngineResult<int>>(*outcome));
    EXPECT_EQ(*std::get<EngineResult<int>>(*outcome), 42);
    EXPECT_EQ(controls.done->load(), 4u);
    EXPECT_EQ(controls.total->load(), 4u);
    EXPECT_EQ(calls.load(), 5);
}

TEST(Job, EscapingFailureIsCaughtIntoTheSlot) {
    auto job = job_spawn<int>("convertir", {}, [](const JobControls&, const CancelFlag&) -> int {
        throw std::runtime_error("panne");
    });
    ASSERT_TRUE(job);
    job->thread.join();
    auto outcome = job->slot->take();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<JobFailure>(*outcome));
    EXPECT_EQ(std::get<JobFailure>(*outcome).text, "panne");
}

TEST(Job, CancelFlagIsSeenByTheBody) {
    std::atomic<bool> started{false};
    auto job = job_spawn<EngineResult<int>>("reduire", {}, [&](const JobControls&, const CancelFlag& cancel) {
        started = true;
        while (!cancel->load()) std::this_thread::yield();
        return EngineResult<int>(std::unexpected(EngineError{EngineError::Cancelled{}}));
    });
    ASSERT_TRUE(job);
    while (!started) std::this_thread::yield();
    job->cancel->store(true);
    job->thread.join();
    auto outcome = job->slot->take();
    EXPECT_TRUE(std::get<EngineResult<int>>(*outcome).error().is<EngineError::Cancelled>());
}
