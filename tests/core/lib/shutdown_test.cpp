#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/lib.h"
#include "velto/log_capture.h"

using namespace core;
using namespace std::chrono;

TEST(PdfiumShutdown, GivesUpAfterTwoSecondsWhenBusy) {
    velto::log::CaptureSink capture;
    std::atomic<bool> held{false}, done{false};
    std::thread worker([&] {
        PdfiumLock lock;
        held = true;
        while (!done) std::this_thread::sleep_for(milliseconds(5));
    });
    while (!held) std::this_thread::yield();
    const auto start = steady_clock::now();
    shutdown_pdfium();
    const auto waited = steady_clock::now() - start;
    done = true;
    worker.join();
    EXPECT_GE(waited, milliseconds(1900));
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core", "PDFium encore occupé à la sortie"));
}

TEST(PdfiumShutdown, KeepsTheLockOnceTaken) {
    shutdown_pdfium();
    bool other_got_it = true;
    std::thread([&] {
        PdfiumLockGuard g;
        other_got_it = try_acquire_pdfium_lock(&g);
    }).join();
    EXPECT_FALSE(other_got_it);
    shutdown_pdfium();  // a holder calling again returns at once
}
