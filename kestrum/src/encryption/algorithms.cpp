// Key derivation of the standard security handler, revisions 2 to 6: the
// file key, the owner and user password checks, the revision 5/6 hash and
// the /Perms check.
#include "encryption/key_derivation.h"
#include "encryption/primitives.h"
#include "encryption/rc4.h"
#include "kestrum/encryption.h"

namespace kestrum {
namespace {

using Kind = DecryptionError::Kind;

constexpr std::string_view kPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

// The first 32 bytes of the password, filled up from the padding string.
ByteString padded(std::string_view password) {
    ByteString out(password.substr(0, 32));
    out.append(kPadding.substr(0, 32 - out.size()));
    return out;
}

// The first element of the trailer's /ID (references are not followed).
std::expected<std::string_view, DecryptionError> first_file_id(const PdfObjectDocument& document) {
    const PdfObject* id = document.trailer.find("ID");
    if (id == nullptr) return std::unexpected(Kind::MissingFileID);
    const PdfArray* array = id->if_array();
    if (array == nullptr || array->empty()) return std::unexpected(Kind::InvalidType);
    const PdfString* first = array->front().if_string();
    if (first == nullptr) return std::unexpected(Kind::InvalidType);
    return std::string_view(first->bytes);
}

ByteString xor_key(std::string_view key, std::uint8_t value) {
    ByteString out(key);
    for (char& c : out) c = static_cast<char>(c ^ value);
    return out;
}

// RC4 that reports a bad key as a key-length failure.
std::expected<ByteString, DecryptionError> rc4(std::string_view key, std::string_view data) {
    auto out = rc4_apply(key, data);
    if (!out) return std::unexpected(Kind::InvalidKeyLength);
    return std::move(*out);
}

ByteString low_p_bytes(std::int64_t p) {
    const auto v = static_cast<std::uint32_t>(p);
    return ByteString{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                      static_cast<char>(v >> 24)};
}

bool equal_prefix(std::string_view a, std::string_view b, std::size_t n) {
    return a.size() >= n && b.size() >= n && a.substr(0, n) == b.substr(0, n);
}

// File key of revisions 5 and 6 from an intermediate key and /OE or /UE.
std::expected<ByteString, DecryptionError> unwrap_file_key(std::string_view intermediate,
                                                           const std::optional<ByteString>& wrapped) {
    if (!wrapped || wrapped->size() != 32) return std::unexpected(Kind::InvalidCipherTextLength);
    const ByteString zero_iv(16, '\0');
    auto key = crypto::aes_cbc_decrypt_nopad(intermediate, zero_iv, *wrapped);
    if (!key) return std::unexpected(Kind::NotDecryptable);
    return std::move(*key);
}

}  // namespace

std::expected<ByteString, DecryptionError> compute_file_key(const PdfEncryptionParameters& params,
                                                            const PdfObjectDocument& document,
                                                            std::string_view password) {
    auto id0 = first_file_id(document);
    if (!id0) return std::unexpected(id0.error());
    const bool skip_metadata = params.r >= 4 && !params.encrypt_metadata;
    ByteString digest =
        crypto::md5({padded(password), params.o, low_p_bytes(params.p), *id0,
                     skip_metadata ? std::string_view("\xFF\xFF\xFF\xFF", 4) : std::string_view()});
    std::size_t n = 5;
    if (params.r >= 3 && params.key_length) {
        if (*params.key_length < 8 || *params.key_length > 128)
            return std::unexpected(Kind::InvalidKeyLength);
        n = static_cast<std::size_t>(*params.key_length / 8);
    }
    if (params.r >= 3) {
        for (int i = 0; i < 50; ++i) digest = crypto::md5({std::string_view(digest).substr(0, n)});
    }
    digest.resize(n);
    return digest;
}

std::optional<ByteString> user_password_from_owner(const PdfEncryptionParameters& params,
                                                   std::string_view password) {
    ByteString digest = crypto::md5({padded(password)});
    if (params.r >= 3) {
        for (int i = 0; i < 50; ++i) digest = crypto::md5({digest});
    }
    std::size_t n = 5;
    if (params.r >= 3 && params.key_length) {
        if (*params.key_length < 8 || *params.key_length > 128) return std::nullopt;
        n = static_cast<std::size_t>(*params.key_length / 8);
    }
    const ByteString key = digest.substr(0, n);
    std::optional<ByteString> x = params.o;
    if (params.r == 2) return rc4_apply(key, *x);
    for (int i = 19; i >= 0 && x; --i) x = rc4_apply(xor_key(key, static_cast<std::uint8_t>(i)), *x);
    return x;
}

std::expected<void, DecryptionError> check_user_password_r2_r4(const PdfEncryptionParameters& params,
                                                               const PdfObjectDocument& document,
                                                               std::string_view password) {
    if (params.r < 2 || params.r > 4) return std::unexpected(Kind::InvalidRevision);
    auto key = compute_file_key(params, document, password);
    if (!key) return std::unexpected(key.error());
    if (params.r == 2) {
        auto v = rc4(*key, kPadding);
        if (!v) return std::unexpected(v.error());
        if (params.u.size() < 32) return std::unexpected(Kind::InvalidHashLength);
        return equal_prefix(*v, params.u, 32) ? std::expected<void, DecryptionError>()
                                              : std::unexpected(Kind::IncorrectPassword);
    }
    auto id0 = first_file_id(document);
    if (!id0) return std::unexpected(id0.error());
    std::expected<ByteString, DecryptionError> v = crypto::md5({kPadding, *id0});
    for (int i = 0; i < 20 && v; ++i) v = rc4(xor_key(*key, static_cast<std::uint8_t>(i)), *v);
    if (!v) return std::unexpected(v.error());
    if (params.u.size() < 16) return std::unexpected(Kind::InvalidHashLength);
    return equal_prefix(*v, params.u, 16) ? std::expected<void, DecryptionError>()
                                          : std::unexpected(Kind::IncorrectPassword);
}

ByteString compute_password_hash(std::int64_t revision, std::string_view password, std::string_view salt,
                                 std::optional<std::string_view> extra) {
    const std::string_view u = extra.value_or(std::string_view());
    ByteString k = crypto::sha2(256, {password, salt, u});
    if (revision == 5) return k;

    ByteString k1;
    k1.reserve(64 * (password.size() + u.size()) + 4096);
    for (unsigned round = 1;; ++round) {
        k1.clear();
        for (int i = 0; i < 64; ++i) {
            k1.append(password);
            k1.append(k);
            k1.append(u);
        }
        auto e = crypto::aes_cbc_encrypt_nopad(std::string_view(k).substr(0, 16),
                                               std::string_view(k).substr(16, 16), k1);
        // libcrypto failing here leaves a hash that matches nothing.
        if (!e || e->size() < 16) return ByteString(32, '\0');
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) sum += static_cast<std::uint8_t>((*e)[static_cast<std::size_t>(i)]);
        const unsigned m = sum % 3;
        k = crypto::sha2(m == 0 ? 256 : m == 1 ? 384 : 512, {*e});
        if (round >= 64 && static_cast<std::uint8_t>(e->back()) <= round - 32) break;
    }
    k.resize(32);
    return k;
}

bool is_owner_password_r6(const PdfEncryptionParameters& params, std::string_view password) {
    if (params.o.size() < 48 || params.u.size() < 48) return false;
    return compute_password_hash(params.r, password, std::string_view(params.o).substr(32, 8),
                                 std::string_view(params.u).substr(0, 48)) ==
           std::string_view(params.o).substr(0, 32);
}

bool is_user_password_r6(const PdfEncryptionParameters& params, std::string_view password) {
    if (params.u.size() < 48) return false;
    return compute_password_hash(params.r, password, std::string_view(params.u).substr(32, 8),
                                 std::nullopt) == std::string_view(params.u).substr(0, 32);
}

std::expected<ByteString, DecryptionError> file_key_from_password(const PdfEncryptionParameters& params,
                                                                  const PdfObjectDocument& document,
                                                                  std::string_view prepared_password) {
    if (params.r >= 2 && params.r <= 4) {
        if (!check_user_password_r2_r4(params, document, prepared_password)) {
            // The owner password opens the document through the user
            // password that /O holds.
            auto user = user_password_from_owner(params, prepared_password);
            if (user && check_user_password_r2_r4(params, document, *user)) {
                return compute_file_key(params, document, *user);
            }
        }
        return compute_file_key(params, document, prepared_password);
    }
    if (params.r != 5 && params.r != 6) return std::unexpected(Kind::UnsupportedRevision);

    const std::string_view p = cut_password_r6(prepared_password);
    if (is_owner_password_r6(params, p)) {
        const ByteString intermediate = compute_password_hash(
            params.r, p, std::string_view(params.o).substr(40, 8), std::string_view(params.u).substr(0, 48));
        return unwrap_file_key(intermediate, params.oe);
    }
    if (is_user_password_r6(params, p)) {
        const ByteString intermediate =
            compute_password_hash(params.r, p, std::string_view(params.u).substr(40, 8), std::nullopt);
        auto key = unwrap_file_key(intermediate, params.ue);
        if (!key) return key;
        if (!check_perms_value(params, *key)) return std::unexpected(Kind::IncorrectPassword);
        return key;
    }
    return std::unexpected(Kind::IncorrectPassword);
}

std::expected<void, DecryptionError> check_perms_value(const PdfEncryptionParameters& params,
                                                       std::string_view file_key) {
    if (!params.perms || params.perms->size() != 16 || file_key.size() != 32) {
        return std::unexpected(Kind::IncorrectPassword);
    }
    auto block = crypto::aes_block_decrypt(file_key, *params.perms);
    if (!block) return std::unexpected(Kind::IncorrectPassword);
    const std::string_view b = *block;
    const bool ok = b.substr(9, 3) == "adb" && b.substr(0, 4) == low_p_bytes(params.p) &&
                    b[8] == (params.encrypt_metadata ? 'T' : 'F');
    if (!ok) return std::unexpected(Kind::IncorrectPassword);
    return {};
}

}  // namespace kestrum
