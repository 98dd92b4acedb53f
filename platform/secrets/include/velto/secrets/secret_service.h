// One secret of the session's Secret Service, named by a service and a user
// name (attributes "service" and "username", label "{user}.{service}").
// Calls may block on D-Bus: run them off the window's thread. When no Secret
// Service answers (no session bus, no keyring), every call fails with
// Unavailable; nothing is ever written anywhere else.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::secrets {

struct SecretError {
    enum class Kind : std::uint8_t {
        Unavailable,  // the store cannot be used at all
        Other,        // the store refused this request
    };
    Kind kind = Kind::Other;
    std::string text;
};

// The secret, or none when no such entry exists.
std::expected<std::optional<std::string>, SecretError> lookup_secret(std::string_view service,
                                                                     std::string_view user);
// Creates the entry or replaces its secret.
std::expected<void, SecretError> store_secret(std::string_view service, std::string_view user,
                                              std::string_view secret);
// Removes the entry; a missing entry counts as done.
std::expected<void, SecretError> clear_secret(std::string_view service, std::string_view user);

}  // namespace velto::secrets
