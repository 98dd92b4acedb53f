#include "core/util.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace core {

namespace {

bool is_url_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == '_' || c == '~';
}

// The text with each ill-formed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Walks the text character by character: (byte start, byte end, code point
// or -1 for an ill-formed sequence).
template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c);
    }
}

bool is_white(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string file_url_from_path(const std::filesystem::path& path) {
    // On this system "\" is an ordinary file-name byte, never a separator,
    // so it is escaped like any other.
    const std::string text = valid_utf8(path.native());
    std::string url = "file://";
    const bool extra_slash = text.empty() || text[0] != '/';
    if (extra_slash) url += '/';
    const bool starts_with_letter =
        !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_url_safe(c) || (c == ':' && i == 1 && extra_slash && starts_with_letter)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

bool paths_equal_ignoring_case(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a == b) return true;
    const std::string& ta = a.native();
    const std::string& tb = b.native();
    if (ta == tb) return true;
    // Text that is not UTF-8 has no case to ignore, and replacement
    // characters would make different names look alike.
    if (!is_valid_utf8(ta) || !is_valid_utf8(tb)) return false;
    icu::UnicodeString ua =
        icu::UnicodeString::fromUTF8(icu::StringPiece(ta.data(), static_cast<int32_t>(ta.size())));
    icu::UnicodeString ub =
        icu::UnicodeString::fromUTF8(icu::StringPiece(tb.data(), static_cast<int32_t>(tb.size())));
    ua.toLower(icu::Locale::getRoot());
    ub.toLower(icu::Locale::getRoot());
    return ua == ub;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for_each_char(text, [&](std::size_t begin, std::size_t end, UChar32 c) {
        if (is_white(c)) {
            pending_space = !out.empty();
            return;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(text.substr(begin, end - begin));
    });
    return out;
}

bool texts_equal_ignoring_spacing(std::string_view a, std::string_view b) {
    return collapse_white_space(a) == collapse_white_space(b);
}

std::vector<std::size_t> nonblank_line_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    bool seen_nonblank_line = false;
    std::size_t index = 0;
    std::size_t line_start = 0;
    bool blank = true;
    auto end_line = [&] {
        if (!blank) {
            if (seen_nonblank_line) starts.push_back(line_start);
            seen_nonblank_line = true;
        }
    };
    for_each_char(text, [&](std::size_t, std::size_t, UChar32 c) {
        if (c == '\n') {
            end_line();
            line_start = index + 1;
            blank = true;
        } else if (!is_white(c)) {
            blank = false;
        }
        ++index;
    });
    end_line();
    return starts;
}

}  // namespace core
