// Choice of the interface language at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// A stored language text, trimmed, compared exactly: "fr" 0, "en" 1, "de" 2,
// "es" 3, "it" 4; any other text 255.
std::uint8_t language_from_code(std::string_view text);

// The first preferred interface language of the user's session: the first
// entry of LANGUAGE (a colon list), else LC_ALL, LC_MESSAGES, LANG; cut at
// its first "-", ".", "@" or "_" and lowered. Empty when none is set.
std::string system_preferred_language();

// ZEZIVIDI_LANG (trimmed, ASCII case ignored) when it names one of the five
// languages; else the stored index; else the system's first preferred
// language when it is one of the five; else English.
std::uint8_t detect_language(std::optional<std::uint8_t> stored);

// The language at start: the "language" of a stored state that parses in
// the data folder (when known), through detect_language.
std::uint8_t startup_language(const std::optional<std::filesystem::path>& data_folder);

}  // namespace app
