// The four crypt filters of the standard security handler and the
// traversals that decrypt or encrypt the strings and streams of one
// indirect object in place.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kestrum/encryption_state.h"
#include "kestrum/error.h"
#include "kestrum/object.h"

namespace kestrum {

// Copies data unchanged; the object key is the file key.
class IdentityCryptFilter final : public CryptFilter {
public:
    void debug_name(std::string& out) const override;
    ByteString method_name() const override;
    std::expected<ByteString, DecryptionError> object_key(std::string_view file_key, std::uint32_t number,
                                                          std::uint16_t generation) const override;
    std::expected<ByteString, DecryptionError> encrypt(std::string_view key,
                                                       std::string_view data) const override;
    std::expected<ByteString, DecryptionError> decrypt(std::string_view key,
                                                       std::string_view data) const override;
};

// RC4 under the MD5 object key ("V2").
class Rc4CryptFilter final : public CryptFilter {
public:
    void debug_name(std::string& out) const override;
    ByteString method_name() const override;
    std::expected<ByteString, DecryptionError> object_key(std::string_view file_key, std::uint32_t number,
                                                          std::uint16_t generation) const override;
    std::expected<ByteString, DecryptionError> encrypt(std::string_view key,
                                                       std::string_view data) const override;
    std::expected<ByteString, DecryptionError> decrypt(std::string_view key,
                                                       std::string_view data) const override;
};

// AES-128-CBC under the MD5 object key with "sAlT" ("AESV2"); the data
// starts with its 16-byte initialisation vector and ends with PKCS#7 padding.
class Aes128CryptFilter final : public CryptFilter {
public:
    void debug_name(std::string& out) const override;
    ByteString method_name() const override;
    std::expected<ByteString, DecryptionError> object_key(std::string_view file_key, std::uint32_t number,
                                                          std::uint16_t generation) const override;
    std::expected<ByteString, DecryptionError> encrypt(std::string_view key,
                                                       std::string_view data) const override;
    std::expected<ByteString, DecryptionError> decrypt(std::string_view key,
                                                       std::string_view data) const override;
};

// AES-256-CBC under the file key itself ("AESV3").
class Aes256CryptFilter final : public CryptFilter {
public:
    void debug_name(std::string& out) const override;
    ByteString method_name() const override;
    std::expected<ByteString, DecryptionError> object_key(std::string_view file_key, std::uint32_t number,
                                                          std::uint16_t generation) const override;
    std::expected<ByteString, DecryptionError> encrypt(std::string_view key,
                                                       std::string_view data) const override;
    std::expected<ByteString, DecryptionError> decrypt(std::string_view key,
                                                       std::string_view data) const override;
};

// The filter for a /StmF or /StrF name: the map's entry when there is one;
// otherwise, for V 4 and above, Identity for "" and "Identity" and RC4 for
// other names; below V 4 always RC4.
CryptFilterHandle crypt_filter_for_name(const PdfEncryptionState& state, std::string_view name);

// Deepest nesting the traversals follow before giving up with NotDecryptable.
inline constexpr std::size_t kMaxCryptDepth = kMaxValueDepth;

// Decrypt (or encrypt) every string and stream of one indirect object, in
// place, with the key of that object. Cross-reference streams are left
// alone; so is metadata when the document does not encrypt it, and the
// /Contents string of a signature dictionary. Strings inside stream
// dictionaries are processed like any other string. After a failure the
// values visited before it keep their new bytes.
std::expected<void, DecryptionError> decrypt_pdf_object(const PdfEncryptionState& state, std::uint32_t number,
                                                        std::uint16_t generation, PdfObject& object);
std::expected<void, DecryptionError> encrypt_pdf_object(const PdfEncryptionState& state, std::uint32_t number,
                                                        std::uint16_t generation, PdfObject& object);

}  // namespace kestrum
