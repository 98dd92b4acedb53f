#include "app/language.h"

#include <cstdlib>
#include <string>

#include "app/i18n.h"
#include "app/stored_state.h"

namespace app {
namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    std::size_t begin = s.find_first_not_of(ws);
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(ws) - begin + 1);
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::uint8_t language_from_code(std::string_view text) {
    std::string_view code = trim(text);
    for (std::uint8_t i = 0; i < kLanguageCount; ++i)
        if (code == language_code(i)) return i;
    return kNoLanguage;
}

std::string system_preferred_language() {
    std::string_view first;
    std::string_view list = env("LANGUAGE");
    first = list.substr(0, list.find(':'));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!first.empty()) break;
        first = env(name);
    }
    first = first.substr(0, first.find_first_of("-.@_"));
    return lower_ascii(first);
}

std::uint8_t detect_language(std::optional<std::uint8_t> stored) {
    std::uint8_t forced = language_from_code(lower_ascii(trim(env("ZEZIVIDI_LANG"))));
    if (forced != kNoLanguage) return forced;
    if (stored && *stored < kLanguageCount) return *stored;
    std::uint8_t system = language_from_code(system_preferred_language());
    return system != kNoLanguage ? system : kLanguageEnglish;
}

std::uint8_t startup_language(const std::optional<std::filesystem::path>& data_folder) {
    std::optional<std::uint8_t> stored;
    if (data_folder) {
        if (std::optional<std::string> text = read_stored_language(*data_folder)) {
            std::uint8_t code = language_from_code(*text);
            if (code != kNoLanguage) stored = code;
        }
    }
    return detect_language(stored);
}

}  // namespace app
