#include "app/data_folder.h"

#include <cstdlib>
#include <string>

namespace app {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    // A relative folder would depend on wherever the program was started.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> find_data_folder(std::string_view application_name) {
    std::optional<std::filesystem::path> base = absolute_env("APPDATA");
    if (!base) base = absolute_env("XDG_DATA_HOME");
    if (!base) {
        if (auto home = absolute_env("HOME")) base = *home / ".local" / "share";
    }
    if (!base) return std::nullopt;
    return *base / std::string(application_name) / "data";
}

}  // namespace app
