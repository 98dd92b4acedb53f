// The front half of the standard security handler: the encryption
// dictionary, password preparation and authentication, the crypt filter
// map, and the opening steps a reader runs.
#include <array>

#include "encryption/key_derivation.h"
#include "encryption/saslprep.h"
#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"
#include "velto/log.h"

namespace kestrum {
namespace {

using Kind = DecryptionError::Kind;

std::unexpected<PdfObjectError> decryption_failure(DecryptionError e) {
    return std::unexpected(PdfObjectError{e});
}

// A string entry checked against the revision's length rule.
enum class LengthRule { Exactly, AtLeast };

}  // namespace

PdfResult<const PdfDictionary*> find_encryption_dictionary(const PdfObjectDocument& document) {
    auto value = pdf_dict_get(document.trailer, "Encrypt");
    if (!value) return std::unexpected(std::move(value.error()));
    // Some producers write the dictionary inline in the trailer; it serves
    // exactly like one held in an object.
    if (const PdfDictionary* inline_dict = (*value)->if_dictionary()) return inline_dict;
    if (const ObjectId* id = (*value)->if_reference()) return get_pdf_dictionary_by_id(document, *id);
    return pdf_type_error("Reference", pdf_object_type_name(**value));
}

PdfResult<PdfEncryptionParameters> read_encryption_parameters(const PdfObjectDocument& document) {
    auto found = find_encryption_dictionary(document);
    if (!found) return decryption_failure(Kind::MissingEncryptDictionary);
    const PdfDictionary& dict = **found;
    PdfEncryptionParameters params;

    if (const PdfObject* value = dict.find("EncryptMetadata")) {
        const bool* flag = std::get_if<bool>(&value->value);
        if (flag == nullptr) return decryption_failure(Kind::InvalidType);
        params.encrypt_metadata = *flag;
    }

    std::optional<std::int64_t> length;
    if (const PdfObject* value = dict.find("Length")) {
        const std::int64_t* bits = value->if_integer();
        if (bits == nullptr) return pdf_type_error("Integer", pdf_object_type_name(*value));
        if (*bits < 0) return std::unexpected(PdfObjectError{PdfObjectError::TryFromInt{}});
        length = *bits;
    }

    const PdfObject* v_value = dict.find("V");
    if (v_value == nullptr) return decryption_failure(Kind::MissingVersion);
    if (v_value->if_integer() == nullptr) return decryption_failure(Kind::InvalidType);
    params.v = *v_value->if_integer();
    switch (params.v) {
        case 0:
        case 3:
            return decryption_failure(Kind::InvalidVersion);
        case 1:
            if (length && *length != 40) return decryption_failure(Kind::InvalidKeyLength);
            params.key_length = length;
            break;
        case 2:
            if (length && (*length % 8 != 0 || *length < 40 || *length > 128)) {
                return decryption_failure(Kind::InvalidKeyLength);
            }
            params.key_length = length;
            break;
        case 4:
            if (length && *length != 128) return decryption_failure(Kind::InvalidKeyLength);
            params.key_length = 128;
            break;
        case 5:
            if (length && *length != 256) return decryption_failure(Kind::InvalidKeyLength);
            params.key_length = 256;
            break;
        default:
            return decryption_failure(Kind::UnsupportedVersion);
    }

    const PdfObject* r_value = dict.find("R");
    if (r_value == nullptr) return decryption_failure(Kind::MissingRevision);
    if (r_value->if_integer() == nullptr) return decryption_failure(Kind::InvalidType);
    params.r = *r_value->if_integer();
    const bool modern = params.r >= 5;

    // /O and /U: 32 bytes exactly up to revision 4, at least 48 from 5 on.
    auto hash_entry = [&](std::string_view key, Kind missing) -> std::expected<ByteString, DecryptionError> {
        const PdfObject* value = dict.find(key);
        if (value == nullptr) return std::unexpected(missing);
        const PdfString* s = value->if_string();
        if (s == nullptr) return std::unexpected(Kind::InvalidType);
        if (modern ? s->bytes.size() < 48 : s->bytes.size() != 32)
            return std::unexpected(Kind::InvalidHashLength);
        return s->bytes.substr(0, modern ? 48 : 32);
    };
    // /OE, /UE, /Perms: required with an exact length from revision 5 on.
    auto cipher_entry = [&](std::string_view key,
                            std::size_t size) -> std::expected<std::optional<ByteString>, DecryptionError> {
        const PdfObject* value = dict.find(key);
        const PdfString* s = value ? value->if_string() : nullptr;
        if (!modern) return s ? std::optional<ByteString>(s->bytes) : std::nullopt;
        if (s == nullptr || s->bytes.size() != size) return std::unexpected(Kind::InvalidCipherTextLength);
        return s->bytes;
    };

    auto o = hash_entry("O", Kind::MissingOwnerPassword);
    if (!o) return decryption_failure(o.error());
    params.o = std::move(*o);
    auto oe = cipher_entry("OE", 32);
    if (!oe) return decryption_failure(oe.error());
    params.oe = std::move(*oe);
    auto u = hash_entry("U", Kind::MissingUserPassword);
    if (!u) return decryption_failure(u.error());
    params.u = std::move(*u);
    auto ue = cipher_entry("UE", 32);
    if (!ue) return decryption_failure(ue.error());
    params.ue = std::move(*ue);

    const PdfObject* p_value = dict.find("P");
    if (p_value == nullptr) return decryption_failure(Kind::MissingPermissions);
    if (p_value->if_integer() == nullptr) return decryption_failure(Kind::InvalidType);
    params.p = *p_value->if_integer();

    auto perms = cipher_entry("Perms", 16);
    if (!perms) return decryption_failure(perms.error());
    params.perms = std::move(*perms);
    return params;
}

ByteString prepare_password_pdfdoc(std::string_view password) {
    // Reverse of the byte-to-character table of text strings: for each BMP
    // character, the first byte that decodes to it.
    static const std::array<std::pair<char32_t, std::uint8_t>, 256> table = [] {
        std::array<std::pair<char32_t, std::uint8_t>, 256> t{};
        for (unsigned b = 0; b < 256; ++b) {
            char32_t c = 0xFFFFFFFF;  // no character
            auto text = decode_pdf_text_bytes(std::string(1, static_cast<char>(b)));
            if (text && !text->empty()) {
                const auto* s = reinterpret_cast<const unsigned char*>(text->data());
                if (s[0] < 0x80)
                    c = s[0];
                else if (s[0] < 0xE0)
                    c = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
                else
                    c = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
            }
            t[b] = {c, static_cast<std::uint8_t>(b)};
        }
        return t;
    }();

    ByteString out;
    std::size_t i = 0;
    while (i < password.size()) {
        // One UTF-8 character; a malformed byte is skipped on its own.
        const auto lead = static_cast<unsigned char>(password[i]);
        std::size_t extra = 0;
        char32_t c = lead;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07u;
        } else if (lead >= 0x80) {
            ++i;
            continue;
        }
        if (password.size() - i <= extra) break;
        bool valid = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(password[i + k]);
            valid = valid && (cont & 0xC0) == 0x80;
            c = c << 6 | (cont & 0x3Fu);
        }
        if (!valid) {
            ++i;
            continue;
        }
        i += extra + 1;
        if (c > 0xFFFF) continue;  // a surrogate pair matches no byte
        for (const auto& [character, byte] : table) {
            if (character == c) {
                out.push_back(static_cast<char>(byte));
                break;
            }
        }
    }
    return out;
}

std::expected<ByteString, StringPrepError> prepare_password_saslprep(std::string_view password) {
    return saslprep_utf8(password);
}

std::expected<ByteString, DecryptionError> prepare_password(std::int64_t r, std::string_view password) {
    if (r >= 2 && r <= 4) return prepare_password_pdfdoc(password);
    if (r == 5 || r == 6) {
        auto prepared = prepare_password_saslprep(password);
        if (!prepared) return std::unexpected(DecryptionError(prepared.error()));
        return std::move(*prepared);
    }
    return std::unexpected(Kind::UnsupportedRevision);
}

std::expected<void, DecryptionError> check_user_password(const PdfEncryptionParameters& params,
                                                         const PdfObjectDocument& document,
                                                         std::string_view prepared_password) {
    if (params.r >= 2 && params.r <= 4) return check_user_password_r2_r4(params, document, prepared_password);
    if (params.r == 5 || params.r == 6) {
        if (is_user_password_r6(params, cut_password_r6(prepared_password))) return {};
        return std::unexpected(Kind::IncorrectPassword);
    }
    return std::unexpected(Kind::UnsupportedRevision);
}

PdfResult<void> authenticate_password(const PdfObjectDocument& document, std::string_view password) {
    if (!find_encryption_dictionary(document)) {
        return std::unexpected(PdfObjectError{PdfObjectError::NotEncrypted{}});
    }
    auto params = read_encryption_parameters(document);
    if (!params) return std::unexpected(std::move(params.error()));
    auto prepared = prepare_password(params->r, password);
    if (!prepared) return decryption_failure(prepared.error());

    bool owner = false;
    if (params->r >= 5) {
        owner = is_owner_password_r6(*params, cut_password_r6(*prepared));
    } else if (auto user = user_password_from_owner(*params, *prepared)) {
        owner = check_user_password_r2_r4(*params, document, *user).has_value();
    }
    auto user_check = check_user_password(*params, document, *prepared);
    if (owner || user_check) return {};
    return decryption_failure(user_check.error());
}

CryptFilterMap read_crypt_filters(const PdfObjectDocument& document) {
    CryptFilterMap filters;
    auto dict = find_encryption_dictionary(document);
    if (!dict) return filters;
    const PdfObject* cf = (*dict)->find("CF");
    const PdfDictionary* cf_dict = cf ? cf->if_dictionary() : nullptr;
    if (cf_dict == nullptr) return filters;

    for (const auto& [name, value] : *cf_dict) {
        const PdfDictionary* filter = value.if_dictionary();
        if (filter == nullptr) continue;
        if (filter->contains("Type") && !pdf_dict_has_type(*filter, "CryptFilter")) continue;
        const PdfObject* cfm = filter->find("CFM");
        const PdfName* method = cfm ? cfm->if_name() : nullptr;
        CryptFilterHandle handle;
        if (method == nullptr || method->bytes == "Identity") {
            handle = std::make_shared<IdentityCryptFilter>();
        } else if (method->bytes == "V2") {
            handle = std::make_shared<Rc4CryptFilter>();
        } else if (method->bytes == "AESV2") {
            handle = std::make_shared<Aes128CryptFilter>();
        } else if (method->bytes == "AESV3") {
            handle = std::make_shared<Aes256CryptFilter>();
        } else {
            continue;  // "None" and unknown methods are not usable
        }
        filters.insert_or_assign(name, std::move(handle));
    }
    return filters;
}

PdfResult<std::optional<PdfEncryptionState>> open_security_handler(const PdfObjectDocument& document,
                                                                   std::optional<std::string_view> password) {
    std::string_view accepted;
    if (!authenticate_password(document, "")) {
        if (!password) {
            velto::log::warn("kestrum::reader", "PDF is encrypted and requires a password");
            return std::optional<PdfEncryptionState>();
        }
        if (!authenticate_password(document, *password)) {
            velto::log::warn("kestrum::reader", "Invalid password provided for encrypted PDF");
            return std::unexpected(PdfObjectError{PdfObjectError::InvalidPassword{}});
        }
        accepted = *password;
    }

    auto params = read_encryption_parameters(document);
    if (!params) return std::unexpected(std::move(params.error()));
    auto prepared = prepare_password(params->r, accepted);
    if (!prepared) return decryption_failure(prepared.error());

    auto dict = find_encryption_dictionary(document);
    if (!dict) return std::unexpected(std::move(dict.error()));
    const PdfObject* filter = (*dict)->find("Filter");
    const PdfName* handler = filter ? filter->if_name() : nullptr;
    if (handler == nullptr) return std::unexpected(PdfObjectError{PdfObjectError::DictKey{"Filter"}});
    if (handler->bytes != "Standard") {
        return std::unexpected(PdfObjectError{PdfObjectError::UnsupportedSecurityHandler{handler->bytes}});
    }

    auto key = file_key_from_password(*params, document, *prepared);
    if (!key) return decryption_failure(key.error());

    PdfEncryptionState state;
    if (params->v >= 4) {
        state.crypt_filters = read_crypt_filters(document);
        auto name_of = [&](std::string_view entry) {
            const PdfObject* value = (*dict)->find(entry);
            const PdfName* name = value ? value->if_name() : nullptr;
            return name ? name->bytes : ByteString();
        };
        state.stream_filter = name_of("StmF");
        state.string_filter = name_of("StrF");
    }
    state.key_length = params->key_length;
    state.key = std::move(*key);
    state.o = std::move(params->o);
    state.oe = std::move(params->oe);
    state.u = std::move(params->u);
    state.ue = std::move(params->ue);
    state.perms = std::move(params->perms);
    state.v = params->v;
    state.r = params->r;
    state.p = params->p;
    state.encrypt_metadata = params->encrypt_metadata;
    return std::optional<PdfEncryptionState>(std::move(state));
}

}  // namespace kestrum
