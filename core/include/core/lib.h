// The rendering-library lock: one process-wide lock around every call into
// the rendering library, re-entrant for the thread that holds it. Operations
// that take it themselves end in `_locked`.
#pragma once

#include <cstdint>

namespace core {

// 0: outermost holder, thread not failing when it acquired; 1: outermost
// holder whose thread was already unwinding from a failure; 2: nested
// acquisition, owns nothing to release.
enum class PdfiumLockGuard : std::uint8_t { Outermost = 0, OutermostFailing = 1, Nested = 2 };

PdfiumLockGuard acquire_pdfium_lock();
void release_pdfium_lock(PdfiumLockGuard guard);

// Acquires without waiting: true when the calling thread now holds the lock
// (outermost or nested; release with the guard written to *guard).
bool try_acquire_pdfium_lock(PdfiumLockGuard* guard);

// Takes the lock for the rest of the process (2 s at most, trying every
// 1 ms), so no thread enters the library while the process is torn down.
void shutdown_pdfium();

// True once a holder released the lock while unwinding from a failure.
bool pdfium_lock_poisoned();

// Scoped holder: acquires on construction, releases on destruction (also
// while a failure unwinds).
class PdfiumLock {
public:
    PdfiumLock() : guard_(acquire_pdfium_lock()) {}
    ~PdfiumLock() { release_pdfium_lock(guard_); }
    PdfiumLock(const PdfiumLock&) = delete;
    PdfiumLock& operator=(const PdfiumLock&) = delete;

private:
    PdfiumLockGuard guard_;
};


// A non-re-entrant lock with the same waiting rule (the loader lock).
class ByteLock {
public:
    void lock();
    void unlock();
    bool try_lock();

private:
    alignas(4) std::uint32_t word_ = 0;
};

}  // namespace core
