#include "core/job.h"

#include <stdexcept>

namespace core {

void advance_progress(const JobControls& controls) {
    controls.done->fetch_add(1, std::memory_order_seq_cst);
    if (controls.notifier) (*controls.notifier)(controls.done->load(), controls.total->load());
}

void add_progress_total(const JobControls& controls, std::uint64_t steps) {
    controls.total->fetch_add(steps, std::memory_order_seq_cst);
    if (controls.notifier) (*controls.notifier)(controls.done->load(), controls.total->load());
}

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "échec inattendu";
    }
}

}  // namespace core
