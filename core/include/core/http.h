// Splitting web addresses before the network client sends anything: only
// what can be sent safely passes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace core {

struct HttpAddress {
    std::string host;  // an IPv6 literal without its brackets
    std::string path;  // never empty
    std::uint16_t port = 80;
    bool secure = false;
};

enum class HttpAddressError { WrongScheme, InvalidAddress, InvalidPort };
const char* http_address_error_text(HttpAddressError error);

std::expected<HttpAddress, HttpAddressError> split_http_url(std::string_view address);
std::string http_host_header(const HttpAddress& address);

}  // namespace core
