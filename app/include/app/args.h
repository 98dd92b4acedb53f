// Command-line arguments as open requests: file addresses become paths, and
// web or program links are told apart from paths. On Linux an argument is a
// byte string (usually UTF-8, not necessarily).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A "file://" address whose path starts with "/" (optional "localhost"
// host, %XX escapes, a drive letter after the first "/") becomes that path;
// anything else is returned unchanged.
std::string argument_to_path(std::string_view argument);

// The link text (trimmed) when the request is an http(s):// address or a
// "zezividi:" link; nothing when it is a path.
std::optional<std::string> classify_open_argument(std::string_view request);

// Drops empty arguments and converts the rest with argument_to_path.
std::vector<std::string> open_requests_from_arguments(const std::vector<std::string>& arguments);

// Trims Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view text);

// True when the bytes are valid UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

}  // namespace app
