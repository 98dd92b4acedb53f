// The fixed facts the update checks, downloads and screens need: where the
// update manifest lives, the key that verifies it, whether this copy was
// installed or runs portable, its version and its folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/version.h"

namespace app {

inline constexpr std::string_view kProgramVersion = "0.1.25";
// An installed copy has its uninstaller beside the program.
inline constexpr std::string_view kInstallerMarker = "unins000.exe";
inline constexpr std::string_view kInstallerArchitecture = "x64";
inline constexpr std::string_view kManifestPath = "/update/{canal}/manifest.txt";
inline constexpr std::string_view kDownloadFolderName = "mises-a-jour";

struct UpdateConfig {
    std::optional<std::string> package;           // installed copy: the installer's architecture
    std::optional<std::string> manifest_address;  // "{canal}" stands for the channel; none without a server
    std::optional<std::string> verification_key;  // none when the built-in key is not a valid key
    core::SemanticVersion version;
    std::optional<std::filesystem::path> download_folder;
    std::optional<std::filesystem::path> program_folder;
};

// A public key in the minisign form: optional "untrusted comment:" lines,
// then Base64 data that decodes to 42 bytes beginning 'E', then 'd' or 'D'.
bool is_valid_public_key_text(std::string_view text);

// True when the marker beside the program is a regular file (not a folder,
// not a symbolic link). An unknown folder means portable.
bool is_installed_copy(const std::optional<std::filesystem::path>& program_folder);

// From explicit inputs (the server address and key text of the build).
UpdateConfig make_update_config(const std::optional<std::filesystem::path>& data_folder,
                                const std::optional<std::filesystem::path>& program_folder,
                                std::string_view server, std::string_view key_text);

// With the running program's folder and the build's settings.
UpdateConfig read_update_config(const std::optional<std::filesystem::path>& data_folder);

}  // namespace app
