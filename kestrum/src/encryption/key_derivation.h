// Steps of the key derivation shared by authentication and file-key
// derivation, not part of the public interface.
#pragma once

#include <optional>
#include <string_view>

#include "kestrum/encryption_state.h"

namespace kestrum {

// Revisions 2 to 4: the user password that /O holds, decrypted with the
// owner key made from `password`. Nothing when that key would be longer
// than 16 bytes (the owner check then simply fails).
std::optional<ByteString> user_password_from_owner(const PdfEncryptionParameters& params,
                                                   std::string_view password);

// Revisions 5 and 6: whether `password` (at most 127 bytes) is the owner
// password, and whether it is the user password.
bool is_owner_password_r6(const PdfEncryptionParameters& params, std::string_view password);
bool is_user_password_r6(const PdfEncryptionParameters& params, std::string_view password);

// The first 127 bytes of a prepared password of revisions 5 and 6.
inline std::string_view cut_password_r6(std::string_view password) {
    return password.substr(0, 127);
}

}  // namespace kestrum
