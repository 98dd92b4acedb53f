#include "app/update_config.h"

#include <cstdint>
#include <vector>

#include "velto/process/process.h"

// The maker's download server and the public key of the update signatures
// are settings of the build; a build without them has no manifest address and
// no verification key, so it never trusts an update.
#ifndef VELTO_UPDATE_SERVER
#define VELTO_UPDATE_SERVER ""
#endif
#ifndef VELTO_UPDATE_PUBLIC_KEY
#define VELTO_UPDATE_PUBLIC_KEY ""
#endif

namespace app {
namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard alphabet, padding only at the end; none on any other character.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;
            v[k] = base64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) |
                                (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace

bool is_valid_public_key_text(std::string_view text) {
    std::string data;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.rfind("untrusted comment:", 0) == 0) continue;
        if (!data.empty()) return false;  // one line of data
        data = line;
    }
    const auto bytes = decode_base64(data);
    return bytes && bytes->size() == 42 && (*bytes)[0] == 'E' && ((*bytes)[1] == 'd' || (*bytes)[1] == 'D');
}

bool is_installed_copy(const std::optional<std::filesystem::path>& program_folder) {
    if (!program_folder) return false;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(*program_folder / kInstallerMarker, ec);
    return !ec && std::filesystem::is_regular_file(status);
}

UpdateConfig make_update_config(const std::optional<std::filesystem::path>& data_folder,
                                const std::optional<std::filesystem::path>& program_folder,
                                std::string_view server, std::string_view key_text) {
    UpdateConfig config;
    config.program_folder = program_folder;
    if (is_valid_public_key_text(key_text)) config.verification_key = std::string(key_text);
    if (is_installed_copy(program_folder)) config.package = std::string(kInstallerArchitecture);
    server = trim(server);
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    if (!server.empty()) config.manifest_address = std::string(server) + std::string(kManifestPath);
    config.version = core::parse_version_string(kProgramVersion).value_or(core::SemanticVersion{});
    if (data_folder) config.download_folder = *data_folder / kDownloadFolderName;
    return config;
}

UpdateConfig read_update_config(const std::optional<std::filesystem::path>& data_folder) {
    std::optional<std::filesystem::path> program_folder;
    if (auto exe = velto::process::current_executable_path()) program_folder = exe->parent_path();
    return make_update_config(data_folder, program_folder, VELTO_UPDATE_SERVER, VELTO_UPDATE_PUBLIC_KEY);
}

}  // namespace app
