// The search form of text: compatibility-decomposed, without accents unless
// asked, ligatures spelled out, lower-cased unless case must match, white
// space collapsed. Queries and page text are both brought to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Bit 0: match case; bit 8: match diacritics; bits 16-23: a byte carried
// unchanged for the matcher.
using SearchOptions = std::uint32_t;
inline constexpr SearchOptions kMatchCase = 1u << 0;
inline constexpr SearchOptions kMatchDiacritics = 1u << 8;

using SearchForm = std::vector<char32_t>;

struct SearchQuery {
    std::string text;  // as typed
    SearchForm form;
    std::uint16_t options = 0;     // the two low option bytes
    std::uint8_t extra_option = 0;  // the third option byte
};

void normalize_search_char(char32_t c, SearchOptions options, SearchForm& out);
SearchForm normalize_search_text(std::string_view text, SearchOptions options);
SearchQuery search_query_from_text(std::string_view text, SearchOptions options);
bool is_word_char_at(const std::vector<char32_t>& text, std::size_t index);

// UTF-8 to code points; invalid bytes become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace core
