// Encrypting a document: the /O, /U, /OE, /UE and /Perms values of a new
// encryption, the /Encrypt dictionary, and the in-place encryption of every
// object.
#include <limits>

#include "encryption/key_derivation.h"
#include "encryption/primitives.h"
#include "encryption/rc4.h"
#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"

namespace kestrum {
namespace {

using Kind = DecryptionError::Kind;

constexpr std::string_view kPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

ByteString padded(std::string_view password) {
    ByteString out(password.substr(0, 32));
    out.append(kPadding.substr(0, 32 - out.size()));
    return out;
}

ByteString xor_key(std::string_view key, std::uint8_t value) {
    ByteString out(key);
    for (char& c : out) c = static_cast<char>(c ^ value);
    return out;
}

// Hash and key salts, then the two values: hash ‖ salts, and the file key
// wrapped under the key-salt hash (AES-256, zero IV, no padding).
std::expected<std::pair<ByteString, ByteString>, DecryptionError> password_values_r6(
    std::int64_t revision, std::string_view file_key, std::string_view password,
    std::optional<std::string_view> extra) {
    if (file_key.size() != 32) return std::unexpected(Kind::InvalidKeyLength);
    auto salts = crypto::random_bytes(16);
    if (!salts) return std::unexpected(Kind::NotDecryptable);
    const std::string_view p = cut_password_r6(password);
    const std::string_view validation_salt = std::string_view(*salts).substr(0, 8);
    const std::string_view key_salt = std::string_view(*salts).substr(8, 8);
    ByteString value = compute_password_hash(revision, p, validation_salt, extra) + *salts;
    const ByteString intermediate = compute_password_hash(revision, p, key_salt, extra);
    auto wrapped = crypto::aes_cbc_encrypt_nopad(intermediate, ByteString(16, '\0'), file_key);
    if (!wrapped) return std::unexpected(Kind::NotDecryptable);
    return std::pair{std::move(value), std::move(*wrapped)};
}

void insert_string(PdfDictionary& dict, std::string_view key, const ByteString& bytes) {
    pdf_dict_insert(dict, ByteString(key), PdfObject::string(bytes, PdfStringFormat::Literal));
}

}  // namespace

std::expected<ByteString, DecryptionError> compute_owner_value(const PdfEncryptionParameters& params,
                                                               std::string_view owner_password,
                                                               std::string_view user_password) {
    ByteString digest = crypto::md5({padded(owner_password)});
    if (params.r >= 3) {
        for (int i = 0; i < 50; ++i) digest = crypto::md5({digest});
    }
    std::size_t n = 5;
    if (params.r >= 3 && params.key_length) {
        if (*params.key_length < 8 || *params.key_length > 128)
            return std::unexpected(Kind::InvalidKeyLength);
        n = static_cast<std::size_t>(*params.key_length / 8);
    }
    const ByteString key = digest.substr(0, n);
    std::optional<ByteString> x = rc4_apply(key, padded(user_password));
    if (params.r >= 3) {
        for (int i = 1; i <= 19 && x; ++i) x = rc4_apply(xor_key(key, static_cast<std::uint8_t>(i)), *x);
    }
    if (!x) return std::unexpected(Kind::InvalidKeyLength);
    return std::move(*x);
}

std::expected<ByteString, DecryptionError> compute_user_value(const PdfEncryptionParameters& params,
                                                              const PdfObjectDocument& document,
                                                              std::string_view user_password) {
    auto key = compute_file_key(params, document, user_password);
    if (!key) return key;
    if (params.r == 2) {
        // Revision 2 checks the whole of /U against RC4 of the padding
        // string; the revision 3 form would never open such a document.
        auto u = rc4_apply(*key, kPadding);
        if (!u) return std::unexpected(Kind::InvalidKeyLength);
        return std::move(*u);
    }
    const PdfObject* id = document.trailer.find("ID");
    if (id == nullptr) return std::unexpected(Kind::MissingFileID);
    const PdfArray* ids = id->if_array();
    const PdfString* id0 = ids && !ids->empty() ? ids->front().if_string() : nullptr;
    if (id0 == nullptr) return std::unexpected(Kind::InvalidType);

    std::optional<ByteString> v = crypto::md5({kPadding, id0->bytes});
    for (int i = 0; i < 20 && v; ++i) v = rc4_apply(xor_key(*key, static_cast<std::uint8_t>(i)), *v);
    if (!v) return std::unexpected(Kind::InvalidKeyLength);
    auto tail = crypto::random_bytes(16);
    if (!tail) return std::unexpected(Kind::NotDecryptable);
    return *v + *tail;
}

std::expected<std::pair<ByteString, ByteString>, DecryptionError> compute_user_values_r6(
    std::int64_t revision, std::string_view file_key, std::string_view user_password) {
    return password_values_r6(revision, file_key, user_password, std::nullopt);
}

std::expected<std::pair<ByteString, ByteString>, DecryptionError> compute_owner_values_r6(
    const PdfEncryptionParameters& params, std::string_view file_key, std::string_view owner_password) {
    if (params.u.size() != 48) return std::unexpected(Kind::InvalidHashLength);
    return password_values_r6(params.r, file_key, owner_password, std::string_view(params.u));
}

std::expected<ByteString, DecryptionError> compute_perms_value(std::int64_t p, bool encrypt_metadata,
                                                               std::string_view file_key) {
    if (file_key.size() != 32) return std::unexpected(Kind::InvalidKeyLength);
    auto random = crypto::random_bytes(4);
    if (!random) return std::unexpected(Kind::NotDecryptable);
    ByteString block;
    const auto bits = static_cast<std::uint64_t>(p);
    for (int i = 0; i < 8; ++i) block.push_back(static_cast<char>(bits >> (8 * i)));
    block.push_back(encrypt_metadata ? 'T' : 'F');
    block.append("adb");
    block.append(*random);
    auto cipher = crypto::aes_block_encrypt(file_key, block);
    if (!cipher) return std::unexpected(Kind::NotDecryptable);
    return std::move(*cipher);
}

PdfDictionary encode_encrypt_dictionary(const PdfEncryptionState& state) {
    PdfDictionary dict;
    pdf_dict_insert(dict, "Filter", PdfObject::name("Standard"));
    pdf_dict_insert(dict, "V", PdfObject::integer(state.v));
    pdf_dict_insert(dict, "R", PdfObject::integer(state.r));
    if (state.key_length) pdf_dict_insert(dict, "Length", PdfObject::integer(*state.key_length));
    if (state.v >= 4) pdf_dict_insert(dict, "EncryptMetadata", PdfObject::boolean(state.encrypt_metadata));
    insert_string(dict, "O", state.o);
    insert_string(dict, "U", state.u);
    pdf_dict_insert(dict, "P", PdfObject::integer(state.p));
    if (state.r >= 4) {
        PdfDictionary filters;
        for (const auto& [name, filter] : state.crypt_filters) {
            PdfDictionary entry;
            pdf_dict_insert(entry, "Type", PdfObject::name("CryptFilter"));
            pdf_dict_insert(entry, "CFM", PdfObject::name(filter->method_name()));
            pdf_dict_insert(filters, name, PdfObject(std::move(entry)));
        }
        pdf_dict_insert(dict, "CF", PdfObject(std::move(filters)));
        pdf_dict_insert(dict, "StmF", PdfObject::name(state.stream_filter));
        pdf_dict_insert(dict, "StrF", PdfObject::name(state.string_filter));
    }
    if (state.r >= 5) {
        insert_string(dict, "OE", state.oe.value_or(ByteString()));
        insert_string(dict, "UE", state.ue.value_or(ByteString()));
        insert_string(dict, "Perms", state.perms.value_or(ByteString()));
    }
    return dict;
}

PdfResult<void> encrypt_pdf_document(PdfObjectDocument& document, const PdfEncryptionState& state) {
    if (find_encryption_dictionary(document)) {
        return std::unexpected(PdfObjectError{PdfObjectError::AlreadyEncrypted{}});
    }
    if (document.max_object_number == std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            PdfObjectError{PdfObjectError::NumericCast{"no object number left for /Encrypt"}});
    }
    PdfDictionary encrypt_dict = encode_encrypt_dictionary(state);
    for (auto& [id, object] : document.objects) {
        if (auto r = encrypt_pdf_object(state, id.number, id.generation, object); !r) {
            return std::unexpected(PdfObjectError{r.error()});
        }
    }
    const ObjectId encrypt_id{++document.max_object_number, 0};
    document.objects.insert_or_assign(encrypt_id, PdfObject(std::move(encrypt_dict)));
    pdf_dict_insert(document.trailer, "Encrypt", PdfObject(encrypt_id));
    document.encryption_state.reset();
    return {};
}

}  // namespace kestrum
