// Named threads with a chosen stack size. The system keeps at most 15 bytes
// of a thread's name, so the full name is kept in a thread-local of our own
// for logs and crash reports.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace velto::os {

class Thread {
public:
    Thread() = default;
    ~Thread();  // detaches a thread that was neither joined nor detached
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool joinable() const { return started_; }
    void join();
    void detach();
    const std::string& name() const { return name_; }

private:
    friend std::expected<Thread, std::error_code> start_thread(std::string, std::size_t, std::function<void()>);
    unsigned long handle_ = 0;
    bool started_ = false;
    std::string name_;
};

// Starts `body` on a new thread named `name` with a stack of `stack_size`
// bytes (0: the system default). The stack is reserved, not committed.
std::expected<Thread, std::error_code> start_thread(std::string name, std::size_t stack_size,
                                                    std::function<void()> body);

// The full name of the calling thread ("" for threads we did not start,
// unless set_current_thread_name was called).
const std::string& current_thread_name();
void set_current_thread_name(std::string name);

}  // namespace velto::os
