#include "core/search_form.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace core {
namespace {

const UNormalizer2* nfkd() {
    static const UNormalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFKDInstance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

bool is_mark(char32_t c) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool is_letter(char32_t c) {
    return (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

void append_utf16_code_points(const UChar* units, int32_t length, SearchForm& out) {
    for (int32_t i = 0; i < length;) {
        UChar32 cp;
        U16_NEXT(units, i, length, cp);
        out.push_back(static_cast<char32_t>(cp));
    }
}

void append_lower(char32_t c, SearchForm& out) {
    if (c < 0xC0) {
        out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return;
    }
    if (c > 0x1FFFF) {
        out.push_back(c);
        return;
    }
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(lowered, 8, source, length, "", &status);
    if (U_FAILURE(status)) {
        out.push_back(c);
        return;
    }
    append_utf16_code_points(lowered, n, out);
}

void append_spelled(char32_t d, bool match_case, SearchForm& out) {
    auto put = [&](char32_t x) {
        if (match_case) out.push_back(x);
        else append_lower(x, out);
    };
    switch (d) {
        case 0xC6: put('A'); put('E'); return;
        case 0xE6: put('a'); put('e'); return;
        case 0x152: put('O'); put('E'); return;
        case 0x153: put('o'); put('e'); return;
        case 0xDF: put('s'); put('s'); return;
        default: put(d);
    }
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            ok = ok && (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void normalize_search_char(char32_t c, SearchOptions options, SearchForm& out) {
    const bool match_case = options & kMatchCase;
    const bool keep_marks = options & kMatchDiacritics;
    // ASCII decomposes to itself.
    if (c < 0x80) {
        append_spelled(c, match_case, out);
        return;
    }
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
    UChar decomposed[32];
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (const UNormalizer2* normalizer = nfkd())
        n = unorm2_normalize(normalizer, source, length, decomposed, 32, &status);
    SearchForm parts;
    if (!nfkd() || U_FAILURE(status)) parts.push_back(c);
    else append_utf16_code_points(decomposed, n, parts);
    for (char32_t d : parts) {
        if (!keep_marks && is_mark(d)) continue;
        append_spelled(d, match_case, out);
    }
}

SearchQuery search_query_from_text(std::string_view text, SearchOptions options) {
    SearchQuery query;
    query.text = std::string(text);
    query.options = static_cast<std::uint16_t>(options & 0xFFFF);
    query.extra_option = static_cast<std::uint8_t>((options >> 16) & 0xFF);
    bool pending_space = false;
    for (char32_t c : decode_utf8(text)) {
        if (is_white_space(c)) {
            pending_space = !query.form.empty();
            continue;
        }
        if (pending_space) {
            query.form.push_back(U' ');
            pending_space = false;
        }
        if (c == 0xAD) continue;  // soft hyphen: the halves join
        normalize_search_char(c, options, query.form);
    }
    return query;
}

SearchForm normalize_search_text(std::string_view text, SearchOptions options) {
    return search_query_from_text(text, options).form;
}

bool is_word_char_at(const std::vector<char32_t>& text, std::size_t index) {
    if (index >= text.size()) return false;
    const char32_t c = text[index];
    if (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
    if (c >= '0' && c <= '9') return true;
    if (c == '_') return true;
    if (c == 0x27 || c == 0x2019)
        return index > 0 && index + 1 < text.size() && is_letter(text[index - 1]) && is_letter(text[index + 1]);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE ||
           is_mark(c);
}

}  // namespace core
