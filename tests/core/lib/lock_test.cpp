#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/lib.h"

using namespace core;

TEST(PdfiumLock, NestedAcquisitionDoesNotBlockAndOnlyOutermostFrees) {
    auto outer = acquire_pdfium_lock();
    EXPECT_EQ(outer, PdfiumLockGuard::Outermost);
    auto inner = acquire_pdfium_lock();
    EXPECT_EQ(inner, PdfiumLockGuard::Nested);
    release_pdfium_lock(inner);

    bool other_got_it = true;
    std::thread([&] {
        PdfiumLockGuard g;
        other_got_it = try_acquire_pdfium_lock(&g);
        if (other_got_it) release_pdfium_lock(g);
    }).join();
    EXPECT_FALSE(other_got_it);  // still held by the outer acquisition

    release_pdfium_lock(outer);
    std::thread([&] {
        PdfiumLockGuard g;
        other_got_it = try_acquire_pdfium_lock(&g);
        if (other_got_it) release_pdfium_lock(g);
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(PdfiumLock, SerialisesManyThreads) {
    int counter = 0;  // deliberately not atomic: the lock must protect it
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                PdfiumLock lock;
                PdfiumLock nested;
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 16 * 2000);
}

TEST(PdfiumLock, FailureWhileHeldFreesAndPoisons) {
    EXPECT_FALSE(pdfium_lock_poisoned());
    std::thread([] {
        try {
            PdfiumLock lock;
            throw std::runtime_error("boom");
        } catch (const std::exception&) {
        }
    }).join();
    EXPECT_TRUE(pdfium_lock_poisoned());
    PdfiumLockGuard g;
    ASSERT_TRUE(try_acquire_pdfium_lock(&g));  // poisoning never blocks
    release_pdfium_lock(g);
}
