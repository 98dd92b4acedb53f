#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "velto/os/thread.h"

using namespace velto::os;

TEST(Thread, KeepsFullNameAndCutsTheSystemOne) {
    std::string seen_full, seen_system;
    auto thread = start_thread("reconnaissance du texte", 2 << 20, [&] {
        seen_full = current_thread_name();
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        seen_system = buffer;
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_EQ(seen_full, "reconnaissance du texte");
    EXPECT_EQ(seen_system, "reconnaissance ");
}

TEST(Thread, LargeStackIsUsable) {
    bool ok = false;
    auto thread = start_thread("script-formulaire", 64u << 20, [&] {
        volatile char big[32u << 20];  // would overflow a default 8 MiB stack
        big[0] = 1;
        big[sizeof big - 1] = 1;
        ok = big[0] == 1;
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_TRUE(ok);
}

TEST(Thread, CutsNamesOnCharacterBoundaries) {
    std::string seen_system;
    auto thread = start_thread("écriture-très-longue", 0, [&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        seen_system = buffer;
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_LE(seen_system.size(), 15u);
    EXPECT_TRUE(std::string("écriture-très-longue").starts_with(seen_system));
}
