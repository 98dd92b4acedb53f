// The standard security handler: reading and validating the encryption
// dictionary, preparing and authenticating passwords, deriving the file key
// (revisions 2 to 6), and encrypting a document with new passwords.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "kestrum/document.h"
#include "kestrum/encryption_state.h"
#include "kestrum/error.h"
#include "kestrum/object.h"

namespace kestrum {

// ---- The encryption dictionary and passwords ---------------------------------

// The document's encryption dictionary: the trailer's "Encrypt" as a
// reference to a dictionary, or a dictionary written inline in the trailer.
PdfResult<const PdfDictionary*> find_encryption_dictionary(const PdfObjectDocument& document);

// Validates the encryption dictionary into its parameters.
PdfResult<PdfEncryptionParameters> read_encryption_parameters(const PdfObjectDocument& document);

// A UTF-8 password as PDFDocEncoding bytes (revisions 2 to 4); characters
// outside that encoding are dropped.
ByteString prepare_password_pdfdoc(std::string_view password);
// A UTF-8 password prepared with SASLprep (revisions 5 and 6), as UTF-8.
std::expected<ByteString, StringPrepError> prepare_password_saslprep(std::string_view password);
// The preparation that revision r uses; UnsupportedRevision outside 2 to 6.
std::expected<ByteString, DecryptionError> prepare_password(std::int64_t r, std::string_view password);

// Success when the password (UTF-8, as typed) is the owner or the user password.
PdfResult<void> authenticate_password(const PdfObjectDocument& document, std::string_view password);
std::expected<void, DecryptionError> check_user_password(const PdfEncryptionParameters& params,
                                                         const PdfObjectDocument& document,
                                                         std::string_view prepared_password);

// The usable crypt filters of /CF by name (empty when there are none).
CryptFilterMap read_crypt_filters(const PdfObjectDocument& document);

// Opens the security handler as a reader does: tries the empty password,
// then `password`. Gives the state, or nothing when a password is needed and
// none was supplied; InvalidPassword when the supplied one is wrong.
PdfResult<std::optional<PdfEncryptionState>> open_security_handler(const PdfObjectDocument& document,
                                                                   std::optional<std::string_view> password);

// ---- Key derivation -------------------------------------------------------

// The file key of revisions 2 to 4 (MD5 over the padded password, /O, /P, /ID).
std::expected<ByteString, DecryptionError> compute_file_key(const PdfEncryptionParameters& params,
                                                            const PdfObjectDocument& document,
                                                            std::string_view password);
std::expected<void, DecryptionError> check_user_password_r2_r4(const PdfEncryptionParameters& params,
                                                               const PdfObjectDocument& document,
                                                               std::string_view password);
// The revision 5 (one SHA-256) or revision 6 (iterated) hash, 32 bytes.
// `password` should be at most 127 bytes; `extra` is /U for owner hashes.
ByteString compute_password_hash(std::int64_t revision, std::string_view password, std::string_view salt,
                                 std::optional<std::string_view> extra);
// The file key for a prepared password, owner or user.
std::expected<ByteString, DecryptionError> file_key_from_password(const PdfEncryptionParameters& params,
                                                                  const PdfObjectDocument& document,
                                                                  std::string_view prepared_password);
std::expected<void, DecryptionError> check_perms_value(const PdfEncryptionParameters& params,
                                                       std::string_view file_key);

// ---- Encrypting a document ---------------------------------------------------

// /O of revisions 2 to 4.
std::expected<ByteString, DecryptionError> compute_owner_value(const PdfEncryptionParameters& params,
                                                               std::string_view owner_password,
                                                               std::string_view user_password);
// /U of revisions 2 to 4 (needs /O in params and the trailer's /ID); for
// revision 2 it is RC4 of the padding string under the file key.
std::expected<ByteString, DecryptionError> compute_user_value(const PdfEncryptionParameters& params,
                                                              const PdfObjectDocument& document,
                                                              std::string_view user_password);
// (/U, /UE) and (/O, /OE) of revisions 5 and 6; the owner values need /U in params.
std::expected<std::pair<ByteString, ByteString>, DecryptionError> compute_user_values_r6(
    std::int64_t revision, std::string_view file_key, std::string_view user_password);
std::expected<std::pair<ByteString, ByteString>, DecryptionError> compute_owner_values_r6(
    const PdfEncryptionParameters& params, std::string_view file_key, std::string_view owner_password);
// /Perms: P, the metadata flag and "adb", encrypted with the file key.
std::expected<ByteString, DecryptionError> compute_perms_value(std::int64_t p, bool encrypt_metadata,
                                                               std::string_view file_key);

// The /Encrypt dictionary written for a state.
PdfDictionary encode_encrypt_dictionary(const PdfEncryptionState& state);

// Encrypts every object in place and adds the encryption dictionary as a new
// object referenced by the trailer's "Encrypt". AlreadyEncrypted when the
// document already has an encryption dictionary.
PdfResult<void> encrypt_pdf_document(PdfObjectDocument& document, const PdfEncryptionState& state);

}  // namespace kestrum
