// Where the program keeps its data (stored state, journal, recovery copies).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace app {

inline constexpr std::string_view kApplicationName = "Velto PDF";

// "{APPDATA}/{name}/data" when APPDATA is set; else
// "{XDG_DATA_HOME or ~/.local/share}/{name}/data"; none when neither the
// variables nor HOME give an absolute folder. The folder is not created.
std::optional<std::filesystem::path> find_data_folder(std::string_view application_name);

}  // namespace app
