// Read-only values kept in small "name=value" files of the user's
// configuration folder. The program never writes these files: another tool
// (an installer, an administrator) puts them there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::settings {

// A value longer than this many characters counts as absent.
inline constexpr std::size_t kMaxValueCharacters = 255;
// A larger file is not read at all.
inline constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

// "{XDG_CONFIG_HOME}/{application}" when that variable holds an absolute
// path, else "{HOME}/.config/{application}"; none when neither gives one.
std::optional<std::filesystem::path> user_config_folder(std::string_view application_name);

// The value of `name` in the text: lines "name=value" (the name trimmed and
// compared exactly, the value as written, a final carriage return dropped);
// "[section]" lines and lines starting with ';' or '#' are skipped, and a
// later line overrides an earlier one. Invalid UTF-8 is replaced by U+FFFD
// and trailing NUL characters are dropped. None when the name is missing or
// the value is longer than kMaxValueCharacters.
std::optional<std::string> parse_user_value(std::string_view text, std::string_view name);

// The value of `name` in the file; none when the file is missing, is not a
// regular file, cannot be read or is larger than kMaxFileBytes.
std::optional<std::string> read_user_value(const std::filesystem::path& file, std::string_view name);

}  // namespace velto::settings
