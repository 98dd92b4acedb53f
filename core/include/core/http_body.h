// How the body of an HTTP/1.1 response is delimited, decided from its
// headers alone before any of the body is read.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core {

struct BodyLength {
    std::uint64_t bytes = 0;
    friend bool operator==(const BodyLength&, const BodyLength&) = default;
};
struct BodyChunked {
    friend bool operator==(const BodyChunked&, const BodyChunked&) = default;
};
struct BodyUntilClose {
    friend bool operator==(const BodyUntilClose&, const BodyUntilClose&) = default;
};
using BodyFraming = std::variant<BodyLength, BodyChunked, BodyUntilClose>;

// The response error of an unreadable Content-Length.
inline constexpr const char* kUnreadableLengthText = "longueur annoncée illisible";
struct UnreadableLength {};

using HttpHeader = std::pair<std::string, std::string>;

// The first transfer-encoding header naming "chunked" anywhere (any case)
// wins; else the first Content-Length ("+" allowed, digits only, at most
// 2^64 - 1); else the body runs until the connection closes.
std::expected<BodyFraming, UnreadableLength> response_body_framing(const std::vector<HttpHeader>& headers);

}  // namespace core
