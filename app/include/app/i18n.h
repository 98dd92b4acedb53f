// Every visible text is looked up by message id in the catalogue of the
// interface language, falling back to English and then French. All state is
// per thread: each thread builds the bundles it needs and caches its texts.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/fluent.h"

namespace app {

// Interface languages by index: 0 fr, 1 en, 2 de, 3 es, 4 it.
inline constexpr std::uint8_t kLanguageCount = 5;
inline constexpr std::uint8_t kLanguageFrench = 0;
inline constexpr std::uint8_t kLanguageEnglish = 1;
inline constexpr std::uint8_t kLanguageGerman = 2;
inline constexpr std::uint8_t kLanguageSpanish = 3;
inline constexpr std::uint8_t kLanguageItalian = 4;
inline constexpr std::uint8_t kNoLanguage = 255;

// "fr", "en", "de", "es", "it" ("" for another index).
std::string_view language_code(std::uint8_t language);

// The interface language of the calling thread (English until set). Worker
// threads that show or write texts set it first thing.
std::uint8_t thread_language();
void set_thread_language(std::uint8_t language);

// The text of a message in the thread's language, without arguments. The
// view stays valid for the life of the thread. Never fails: an unknown id is
// its own text.
std::string_view message_text(std::string_view id);

struct MessageArg {
    std::string name;
    std::variant<double, std::string> value;

    MessageArg(std::string n, double v) : name(std::move(n)), value(v) {}
    template <std::integral T>
    MessageArg(std::string n, T v) : name(std::move(n)), value(static_cast<double>(v)) {}
    MessageArg(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    MessageArg(std::string n, std::string_view v) : name(std::move(n)), value(std::string(v)) {}
    MessageArg(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}
};

// The message formatted with named arguments (numbers select plural forms
// and get the language's separators); cached per thread.
std::string message_text_args(std::string_view id, const std::vector<MessageArg>& args);

// Runs the fallback chain of the thread's language.
std::string format_message(std::string_view id, const fluent::Arguments* args);

// The message from one catalogue; nothing when it lacks the message.
std::optional<std::string> format_from_catalogue(std::uint8_t catalogue, std::string_view id,
                                                 const fluent::Arguments* args);

// Group and decimal separators of the language applied to a number's text.
std::string localize_number_text(std::uint8_t language, std::string_view default_text);

// The catalogue as compiled in, and as prepared for parsing (typography of
// the language).
std::string_view catalogue_source(std::uint8_t language);
std::string prepare_catalogue_text(std::uint8_t language, std::string_view text);

// Automation recording: while on, every text handed out is noted with its
// message id. A text met with two different ids keeps no id.
void set_text_origin_recording(bool on);
struct TextOrigin {
    bool noted = false;
    std::optional<std::string> id;  // none when ambiguous
};
// all_texts: the map of every recorded text; otherwise only message_text's.
TextOrigin recorded_text_origin(std::string_view text, bool all_texts = true);
void clear_recorded_text_origins();

}  // namespace app
