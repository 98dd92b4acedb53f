// The stored state as the window shell's key-value storage: the shell
// changes it in memory at each save and then has it written to app.ron.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/stored_state.h"
#include "velto/gui/shell.h"

namespace app {

class StoredStateStorage final : public velto::gui::Storage {
public:
    explicit StoredStateStorage(StoredStateStore store) : store_(std::move(store)) {}

    std::optional<std::string> get(std::string_view key) const override { return store_.get(key); }
    void set(std::string_view key, std::string_view value) override { store_.set(key, value); }
    void remove(std::string_view key) override { store_.remove(key); }
    // Changes are already in memory; the disk write is write_to_disk().
    void flush() override {}

    // Writes app.ron when something changed; the error's text on failure.
    std::optional<std::string> write_to_disk();

private:
    StoredStateStore store_;
};

// What the window options take: the storage over app.ron and the step that
// puts it on disk after each save.
struct ShellStorage {
    std::shared_ptr<velto::gui::Storage> storage;
    std::function<std::optional<std::string>(velto::gui::Storage&)> write;
};
ShellStorage make_shell_storage(const std::filesystem::path& stored_state_file);

}  // namespace app
