#include "app/args.h"

#include <cstdint>

namespace app {
namespace {

// Decodes one UTF-8 sequence at `pos`; false when it is not valid.
bool decode_one(std::string_view s, std::size_t& pos, std::uint32_t& cp) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    std::size_t length;
    std::uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (pos + length > s.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    pos += length;
    return true;
}

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t pos = 0;
    bool seen = false;
    while (pos < s.size()) {
        std::size_t start = pos;
        std::uint32_t cp = 0;
        if (!decode_one(s, pos, cp)) {
            ++pos;
            cp = 0xFFFD;  // a stray byte is not white space
        }
        if (!is_white_space(cp)) {
            if (!seen) begin = start;
            seen = true;
            end = pos;
        }
    }
    return seen ? s.substr(begin, end - begin) : std::string_view();
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    std::uint32_t cp = 0;
    while (pos < text.size())
        if (!decode_one(text, pos, cp)) return false;
    return true;
}

std::string argument_to_path(std::string_view argument) {
    std::string unchanged(argument);
    if (!is_valid_utf8(argument)) return unchanged;
    if (argument.size() <= 7 || !equals_ignoring_ascii_case(argument.substr(0, 7), "file://"))
        return unchanged;
    std::string_view rest = argument.substr(7);
    if (rest.starts_with("localhost")) {
        if (rest.size() == 9) return unchanged;
        rest.remove_prefix(9);
    }
    if (!rest.starts_with('/')) return unchanged;
    std::string decoded;
    decoded.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
            hex_value(rest[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    if (!is_valid_utf8(decoded)) return unchanged;
    if (decoded.size() > 2 && decoded[0] == '/' && is_ascii_letter(decoded[1]) && decoded[2] == ':')
        decoded.erase(0, 1);
    return decoded;
}

std::optional<std::string> classify_open_argument(std::string_view request) {
    if (!is_valid_utf8(request)) return std::nullopt;
    std::string_view text = trim_white_space(request);
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view scheme = text.substr(0, colon);
    std::string_view after = text.substr(colon);
    bool link = false;
    if (equals_ignoring_ascii_case(scheme, "http") || equals_ignoring_ascii_case(scheme, "https"))
        link = after.starts_with("://");
    else if (equals_ignoring_ascii_case(scheme, "zezividi"))
        link = true;
    if (!link) return std::nullopt;
    return std::string(text);
}

std::vector<std::string> open_requests_from_arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> requests;
    for (const std::string& argument : arguments)
        if (!argument.empty()) requests.push_back(argument_to_path(argument));
    return requests;
}

}  // namespace app
