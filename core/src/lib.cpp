#include "core/lib.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "velto/log.h"

namespace core {
namespace {

constexpr int kSpinLimit = 100;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::atomic_ref<std::uint32_t> as_atomic(std::uint32_t& word) { return std::atomic_ref<std::uint32_t>(word); }

bool try_take(std::uint32_t& word) {
    std::uint32_t expected = 0;
    return as_atomic(word).compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                   std::memory_order_relaxed);
}

// Spins while the word reads 1, then sleeps on it while it reads 2.
void wait_for(std::uint32_t& word) {
    auto atom = as_atomic(word);
    for (int i = 0; i < kSpinLimit && atom.load(std::memory_order_relaxed) == 1; ++i) cpu_pause();
    if (try_take(word)) return;
    for (;;) {
        if (atom.load(std::memory_order_relaxed) != 2) {
            if (atom.exchange(2, std::memory_order_acquire) == 0) return;  // owned; word stays 2
        }
        atom.wait(2, std::memory_order_relaxed);
        for (int i = 0; i < kSpinLimit && atom.load(std::memory_order_relaxed) == 1; ++i) cpu_pause();
    }
}

void give_back(std::uint32_t& word) {
    auto atom = as_atomic(word);
    if (atom.exchange(0, std::memory_order_release) == 2) atom.notify_one();
}

alignas(4) std::uint32_t g_lock_word = 0;
std::atomic<std::uint8_t> g_poisoned{0};
thread_local std::size_t t_depth = 0;

bool thread_is_failing() { return std::uncaught_exceptions() > 0; }

}  // namespace

PdfiumLockGuard acquire_pdfium_lock() {
    if (t_depth != 0) {
        ++t_depth;
        return PdfiumLockGuard::Nested;
    }
    if (!try_take(g_lock_word)) wait_for(g_lock_word);
    const bool failing = thread_is_failing();
    (void)g_poisoned.load(std::memory_order_relaxed);  // poisoning never blocks anyone
    ++t_depth;
    return failing ? PdfiumLockGuard::OutermostFailing : PdfiumLockGuard::Outermost;
}

bool try_acquire_pdfium_lock(PdfiumLockGuard* guard) {
    if (t_depth != 0) {
        ++t_depth;
        *guard = PdfiumLockGuard::Nested;
        return true;
    }
    if (!try_take(g_lock_word)) return false;
    ++t_depth;
    *guard = thread_is_failing() ? PdfiumLockGuard::OutermostFailing : PdfiumLockGuard::Outermost;
    return true;
}

void release_pdfium_lock(PdfiumLockGuard guard) {
    --t_depth;
    if (guard == PdfiumLockGuard::Nested) return;
    if (guard == PdfiumLockGuard::Outermost && thread_is_failing()) g_poisoned.store(1, std::memory_order_relaxed);
    give_back(g_lock_word);
}

bool pdfium_lock_poisoned() { return g_poisoned.load(std::memory_order_relaxed) != 0; }

void shutdown_pdfium() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        if (t_depth != 0) {
            ++t_depth;
            return;
        }
        if (try_take(g_lock_word)) {
            ++t_depth;  // held for the rest of the process
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    velto::log::warn("zezividi_core", "PDFium encore occupé à la sortie");
}

void ByteLock::lock() {
    if (!try_take(word_)) wait_for(word_);
}
void ByteLock::unlock() { give_back(word_); }
bool ByteLock::try_lock() { return try_take(word_); }

}  // namespace core
