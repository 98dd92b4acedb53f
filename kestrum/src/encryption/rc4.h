// RC4, the stream cipher of the standard security handler's older
// revisions. It lives here rather than in a crypto library because OpenSSL 3
// only offers it through the legacy provider.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// Encrypts or decrypts (the same operation) `data` under `key`. The key must
// hold 1 to 256 bytes; any other length gives nothing.
std::optional<std::string> rc4_apply(std::string_view key, std::string_view data);

}  // namespace kestrum
