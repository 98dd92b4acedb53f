#include "velto/settings/user_values.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velto::settings {
namespace {

std::string_view trim_ascii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t valid_sequence(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

// Replaces invalid sequences by U+FFFD; `characters` receives the count.
std::string repair_utf8(std::string_view s, std::size_t& characters) {
    std::string out;
    out.reserve(s.size());
    characters = 0;
    while (!s.empty()) {
        const std::size_t n = valid_sequence(s);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            s.remove_prefix(1);
        } else {
            out.append(s.substr(0, n));
            s.remove_prefix(n);
        }
        ++characters;
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> user_config_folder(std::string_view application_name) {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        std::filesystem::path base(xdg);
        if (base.is_absolute()) return base / application_name;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::filesystem::path base(home);
        if (base.is_absolute()) return base / ".config" / application_name;
    }
    return std::nullopt;
}

std::optional<std::string> parse_user_value(std::string_view text, std::string_view name) {
    std::optional<std::string_view> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view head = trim_ascii(line);
        if (head.empty() || head.front() == ';' || head.front() == '#' || head.front() == '[') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim_ascii(line.substr(0, eq)) == name) found = line.substr(eq + 1);
    }
    if (!found) return std::nullopt;
    std::size_t characters = 0;
    std::string value = repair_utf8(*found, characters);
    while (!value.empty() && value.back() == '\0') {
        value.pop_back();
        --characters;
    }
    if (characters > kMaxValueCharacters) return std::nullopt;
    return value;
}

std::optional<std::string> read_user_value(const std::filesystem::path& file, std::string_view name) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    // Read at most the limit even if the file grew since it was measured.
    char buffer[4096];
    while (in && text.size() <= kMaxFileBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad() || text.size() > kMaxFileBytes) return std::nullopt;
    return parse_user_value(text, name);
}

}  // namespace velto::settings
