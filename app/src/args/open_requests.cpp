#include "app/open_requests.h"

#include <utility>

#include "app/args.h"

namespace app {

void OpenRequestQueue::push(const std::vector<std::string>& requests) {
    std::shared_ptr<WindowWaker> window;
    {
        std::lock_guard lock(mutex_);
        std::size_t before = paths_.size() + links_.size();
        for (const std::string& request : requests) {
            if (std::optional<std::string> link = classify_open_argument(request))
                links_.push_back(std::move(*link));
            else
                paths_.push_back(request);
        }
        if (paths_.size() + links_.size() > before) window = window_;
    }
    // Never call into the toolkit while holding the lock.
    if (window) window->request_repaint();
}

void OpenRequestQueue::request_attention() {
    std::shared_ptr<WindowWaker> window;
    {
        std::lock_guard lock(mutex_);
        attention_requested_ = true;
        window = window_;
    }
    if (window) window->request_repaint();
}

std::optional<std::string> take_initial_path(std::vector<std::string>& requests) {
    if (requests.empty() || classify_open_argument(requests.front())) return std::nullopt;
    std::string first = std::move(requests.front());
    requests.erase(requests.begin());
    return first;
}

TakenRequests OpenRequestQueue::take(const std::shared_ptr<WindowWaker>& window) {
    TakenRequests taken;
    {
        std::lock_guard lock(mutex_);
        if (!window_) window_ = window;
    }
    {
        std::lock_guard lock(mutex_);
        taken.attention_requested = std::exchange(attention_requested_, false);
    }
    if (taken.attention_requested && window) {
        window->restore();
        window->focus();
    }
    {
        std::lock_guard lock(mutex_);
        taken.paths = std::exchange(paths_, {});
        taken.links = std::exchange(links_, {});
    }
    return taken;
}

}  // namespace app
