#include "app/stored_state_storage.h"

namespace app {

std::optional<std::string> StoredStateStorage::write_to_disk() {
    auto written = store_.flush();
    if (!written) return written.error();
    return std::nullopt;
}

ShellStorage make_shell_storage(const std::filesystem::path& stored_state_file) {
    auto storage = std::make_shared<StoredStateStorage>(StoredStateStore::open(stored_state_file));
    // The writer keeps its own reference, so it never sees another storage.
    std::function<std::optional<std::string>(velto::gui::Storage&)> write = [storage](velto::gui::Storage&) {
        return storage->write_to_disk();
    };
    return {storage, std::move(write)};
}

}  // namespace app
