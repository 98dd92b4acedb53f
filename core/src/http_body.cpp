#include "core/http_body.h"

#include <string_view>

namespace core {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool name_is(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(name[i]) != lower[i]) return false;
    }
    return true;
}

const HttpHeader* first_header(const std::vector<HttpHeader>& headers, std::string_view lower_name) {
    for (const HttpHeader& h : headers) {
        if (name_is(h.first, lower_name)) return &h;
    }
    return nullptr;
}

}  // namespace

std::expected<BodyFraming, UnreadableLength> response_body_framing(const std::vector<HttpHeader>& headers) {
    if (const HttpHeader* coding = first_header(headers, "transfer-encoding")) {
        std::string value = coding->second;
        for (char& c : value) c = ascii_lower(c);
        if (value.find("chunked") != std::string::npos) return BodyChunked{};
    }
    if (const HttpHeader* length = first_header(headers, "content-length")) {
        std::string_view digits = length->second;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty()) return std::unexpected(UnreadableLength{});
        std::uint64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::unexpected(UnreadableLength{});
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return std::unexpected(UnreadableLength{});
            value = value * 10 + digit;
        }
        return BodyLength{value};
    }
    return BodyUntilClose{};
}

}  // namespace core
