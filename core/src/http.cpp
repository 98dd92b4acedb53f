#include "core/http.h"

namespace core {
namespace {

// Decodes one UTF-8 character at `i` (invalid bytes read as themselves).
char32_t next_char(std::string_view s, std::size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim(std::string_view s) {
    // Leading white space.
    for (;;) {
        std::size_t i = 0;
        if (s.empty() || !is_space(next_char(s, i))) break;
        s.remove_prefix(i);
    }
    // Trailing white space: step back over one character at a time.
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!is_space(next_char(s, i))) break;
        s = s.substr(0, start);
    }
    return s;
}

std::expected<std::uint16_t, HttpAddressError> parse_port(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::unexpected(HttpAddressError::InvalidPort);
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected(HttpAddressError::InvalidPort);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::unexpected(HttpAddressError::InvalidPort);
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

const char* http_address_error_text(HttpAddressError error) {
    switch (error) {
        case HttpAddressError::WrongScheme: return "l'adresse du serveur doit commencer par http:// ou https://";
        case HttpAddressError::InvalidAddress: return "adresse du serveur invalide";
        case HttpAddressError::InvalidPort: return "port du serveur invalide";
    }
    return "adresse du serveur invalide";
}

std::expected<HttpAddress, HttpAddressError> split_http_url(std::string_view address) {
    std::string_view text = trim(address);
    HttpAddress result;
    if (text.starts_with("http://")) {
        text.remove_prefix(7);
    } else if (text.starts_with("https://")) {
        text.remove_prefix(8);
        result.secure = true;
    } else {
        return std::unexpected(HttpAddressError::WrongScheme);
    }
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_char(text, i);
        if (is_space(c) || is_control(c)) return std::unexpected(HttpAddressError::InvalidAddress);
    }
    const std::size_t end = text.find_first_of("/?#");
    const std::string_view authority = text.substr(0, end);
    if (authority.empty()) return std::unexpected(HttpAddressError::InvalidAddress);
    std::string_view path = end == std::string_view::npos ? std::string_view() : text.substr(end);
    path = path.substr(0, path.find('#'));
    if (path.empty()) result.path = "/";
    else if (path[0] == '?') result.path = "/" + std::string(path);
    else result.path = std::string(path);

    if (authority.find('@') != std::string_view::npos) return std::unexpected(HttpAddressError::InvalidAddress);
    const std::uint16_t default_port = result.secure ? 443 : 80;
    result.port = default_port;
    std::string_view host;
    if (authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected(HttpAddressError::InvalidAddress);
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::unexpected(HttpAddressError::InvalidAddress);
            auto port = parse_port(after.substr(1));
            if (!port) return std::unexpected(port.error());
            result.port = *port;
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            auto port = parse_port(authority.substr(colon + 1));
            if (!port) return std::unexpected(port.error());
            result.port = *port;
        }
    }
    if (host.empty()) return std::unexpected(HttpAddressError::InvalidAddress);
    result.host = std::string(host);
    return result;
}

std::string http_host_header(const HttpAddress& address) {
    std::string header =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    if (address.port != (address.secure ? 443 : 80)) header += ":" + std::to_string(address.port);
    return header;
}

}  // namespace core
