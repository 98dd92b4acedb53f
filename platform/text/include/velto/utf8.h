// UTF-8 encoding of one code point, shared by every module that builds text.
// Callers that must not emit surrogates or values past U+10FFFF replace them
// first; this writes what it is given in the 1- to 4-byte form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Strict UTF-8: no overlong forms, surrogates, values past U+10FFFF or cut
// sequences.
inline bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        char32_t cp;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Text a library hands over as UTF-16LE bytes: pairs of bytes, trailing
// NUL units dropped, an odd last byte ignored, lone surrogates read as U+FFFD.
inline std::string utf16le_bytes_to_utf8(const unsigned char* bytes, std::size_t length) {
    std::size_t count = length / 2;
    auto unit = [&](std::size_t k) -> char32_t { return bytes[2 * k] | (char32_t{bytes[2 * k + 1]} << 8); };
    while (count > 0 && unit(count - 1) == 0) --count;
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        char32_t cp = unit(k);
        if (cp >= 0xD800 && cp < 0xDC00 && k + 1 < count && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            ++k;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        append_utf8(text, cp);
    }
    return text;
}

}  // namespace velto
