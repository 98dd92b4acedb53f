// The shared, locked queue through which the main sequence and the listener
// of later launches hand files and links to the window's thread, which takes
// them every frame.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What the queue needs of the window: the toolkit's repaint, restore (not
// minimised) and focus commands. Called from any thread.
class WindowWaker {
public:
    virtual ~WindowWaker() = default;
    virtual void request_repaint() = 0;
    virtual void restore() = 0;
    virtual void focus() = 0;
};

struct TakenRequests {
    std::vector<std::string> paths;
    std::vector<std::string> links;
    bool attention_requested = false;
};

class OpenRequestQueue {
public:
    // Appends in order, each request to the paths or the links; wakes the
    // window when the queue grew and a window is known.
    void push(const std::vector<std::string>& requests);
    // A later launch asked for the window to come to the front.
    void request_attention();
    // The window thread's side, once per frame: remembers the waker on the
    // first call, restores and focuses the window when attention was asked,
    // and takes every queued request.
    TakenRequests take(const std::shared_ptr<WindowWaker>& window);

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::vector<std::string> links_;
    std::shared_ptr<WindowWaker> window_;
    bool attention_requested_ = false;
};

// The first request of the process's own command line, when it is a path,
// is opened before the first frame instead of going through the queue: it is
// taken out of `requests` and returned. A first request that is a link
// leaves everything in place.
std::optional<std::string> take_initial_path(std::vector<std::string>& requests);

// The free-function names the rest of the program uses.
inline void push_open_requests(OpenRequestQueue& queue, const std::vector<std::string>& requests) {
    queue.push(requests);
}
inline void request_attention(OpenRequestQueue& queue) {
    queue.request_attention();
}
inline TakenRequests take_open_requests(OpenRequestQueue& queue, const std::shared_ptr<WindowWaker>& window) {
    return queue.take(window);
}

}  // namespace app
