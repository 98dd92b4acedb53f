#include "core/engine_jobs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "core/job.h"

using namespace core;

TEST(JobStack, SettingIsBytesOrTheDefault) {
    struct Case {
        const char* text;
        std::size_t size;
    };
    const Case cases[] = {
        {nullptr, 2097152},
        {"", 2097152},
        {"4194304", 4194304},
        {"12k", 2097152},
        {"-5", 2097152},
        {" 64", 2097152},
        {"99999999999999999999999", 2097152},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_stack_setting(c.text), c.size) << (c.text ? c.text : "(absent)");
}

TEST(JobStack, EnvironmentIsReadOnce) {
    setenv(kMinStackVariable, "3145728", 1);
    const std::size_t first = job_thread_stack_size();
    setenv(kMinStackVariable, "1048576", 1);
    EXPECT_EQ(job_thread_stack_size(), first);
    unsetenv(kMinStackVariable);
}

TEST(JobThreads, BodyRunsUnderItsIdentityAndFailuresAreCaught) {
    auto a = job_spawn<std::string>(
        "reconnaissance du texte", JobControls{}, [](const JobControls&, const CancelFlag&) {
            auto me = current_job_thread();
            return me ? me->name + "#" + std::to_string(me->number) : std::string();
        });
    auto b = job_spawn<int>("combiner", JobControls{}, [](const JobControls&, const CancelFlag&) -> int {
        throw std::runtime_error("panne");
    });
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->number, b->number);
    a->thread.join();
    b->thread.join();
    auto outcome = a->slot->take();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<std::string>(*outcome), "reconnaissance du texte#" + std::to_string(a->number));
    auto failed = b->slot->take();
    ASSERT_TRUE(failed);
    EXPECT_EQ(std::get<JobFailure>(*failed).text, "panne");
    EXPECT_FALSE(current_job_thread());  // the test's own thread is no job thread
}
