#include "app/install_record.h"
#include "velto/utf8.h"

#include <charconv>
#include <fstream>
#include <string>
#include <variant>

namespace app {
namespace {

// The record is a handful of short lines.
constexpr std::uintmax_t kRecordLimit = 1u << 20;

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool valid_utf8(std::string_view text) { return velto::is_valid_utf8(text); }

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int compare_identifier(const core::PrereleaseIdentifier& a, const core::PrereleaseIdentifier& b) {
    const auto* na = std::get_if<std::uint64_t>(&a);
    const auto* nb = std::get_if<std::uint64_t>(&b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    if (na) return -1;
    if (nb) return 1;
    const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int compare_versions(const core::SemanticVersion& a, const core::SemanticVersion& b) {
    for (auto [x, y] :
         {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    if (a.prerelease.empty() || b.prerelease.empty()) {
        if (a.prerelease.empty() && b.prerelease.empty()) return 0;
        return a.prerelease.empty() ? 1 : -1;
    }
    const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i)
        if (int c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

std::optional<InstallRecord> parse_install_record(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    bool first = true;
    InstallRecord record;
    while (true) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (trim(line) != kInstallRecordHeader) return std::nullopt;
            first = false;
        } else if (const auto space = line.find(' '); space != std::string_view::npos) {
            const std::string_view key = line.substr(0, space);
            const std::string_view value = trim(line.substr(space + 1));
            if (key == "schema") {
                record.schema = parse_u32(value).value_or(1);
            } else if (key == "from" || key == "to") {
                if (auto v = core::parse_version_string(value))
                    (key == "from" ? record.from : record.to) = std::move(v);
            } else if (key == "previous" && !value.empty()) {
                record.previous = std::filesystem::path(std::string(value));
            }
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return record;
}

std::optional<InstallRecord> read_install_record(const std::filesystem::path& download_folder) {
    const std::filesystem::path file = download_folder / kInstallRecordFileName;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kRecordLimit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse_install_record(text);
}

void clean_update_folder(const std::filesystem::path& download_folder, const core::SemanticVersion& running) {
    std::error_code ec;
    std::filesystem::directory_iterator it(download_folder, ec);
    if (ec) return;
    for (const std::filesystem::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!valid_utf8(name) || name == kPreviousVersionFolder) continue;
        std::error_code sec;
        // A link is never followed, even to a folder.
        if (!std::filesystem::is_directory(entry.symlink_status(sec)) || sec) continue;
        const auto version = core::parse_version_string(name);
        if (!version || compare_versions(*version, running) == 0) continue;
        std::filesystem::remove_all(entry.path(), sec);
    }
}

std::optional<core::SemanticVersion> rollback_version(const std::optional<InstallRecord>& record,
                                                      const core::SemanticVersion& running) {
    if (!record || !record->to || compare_versions(*record->to, running) != 0) return std::nullopt;
    if (!record->previous || !record->from || compare_versions(*record->from, running) >= 0)
        return std::nullopt;
    std::error_code ec;
    const auto status = std::filesystem::status(*record->previous, ec);
    if (ec || !std::filesystem::exists(status)) return std::nullopt;
    return record->from;
}

}  // namespace app
