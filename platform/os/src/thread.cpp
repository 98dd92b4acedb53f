#include "velto/os/thread.h"

#include <pthread.h>

#include <utility>

namespace velto::os {
namespace {

thread_local std::string t_name;

struct Start {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    set_current_thread_name(std::move(start->name));
    start->body();
    return nullptr;
}

}  // namespace

const std::string& current_thread_name() { return t_name; }

void set_current_thread_name(std::string name) {
    t_name = std::move(name);
    // The system accepts at most 15 bytes: give it a cut copy, on a
    // character boundary.
    std::string cut = t_name.substr(0, 15);
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0xC0) cut.pop_back();
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::expected<Thread, std::error_code> start_thread(std::string name, std::size_t stack_size,
                                                    std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_size != 0) {
        if (int e = pthread_attr_setstacksize(&attr, stack_size); e != 0) {
            pthread_attr_destroy(&attr);
            return std::unexpected(std::error_code(e, std::generic_category()));
        }
    }
    auto start = std::make_unique<Start>(Start{name, std::move(body)});
    pthread_t handle;
    const int e = pthread_create(&handle, &attr, thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (e != 0) return std::unexpected(std::error_code(e, std::generic_category()));
    start.release();  // owned by the new thread now
    Thread thread;
    thread.handle_ = handle;
    thread.started_ = true;
    thread.name_ = std::move(name);
    return thread;
}

Thread::~Thread() { detach(); }

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)), name_(std::move(other.name_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        detach();
        handle_ = other.handle_;
        started_ = std::exchange(other.started_, false);
        name_ = std::move(other.name_);
    }
    return *this;
}

void Thread::join() {
    if (!started_) return;
    pthread_join(static_cast<pthread_t>(handle_), nullptr);
    started_ = false;
}

void Thread::detach() {
    if (!started_) return;
    pthread_detach(static_cast<pthread_t>(handle_));
    started_ = false;
}

}  // namespace velto::os
