#include "kestrum/crypt_filters.h"

#include <algorithm>
#include <memory>

#include "encryption/primitives.h"
#include "encryption/rc4.h"
#include "kestrum/filters.h"

namespace kestrum {
namespace {

using Result = std::expected<ByteString, DecryptionError>;

// MD5 of the file key, the low three bytes of the object number and the low
// two bytes of the generation (least significant first), and the AES salt
// when asked; cut to n + 5 bytes, at most 16.
ByteString md5_object_key(std::string_view file_key, std::uint32_t number, std::uint16_t generation,
                          bool aes_salt) {
    const char id[5] = {static_cast<char>(number), static_cast<char>(number >> 8),
                        static_cast<char>(number >> 16), static_cast<char>(generation),
                        static_cast<char>(generation >> 8)};
    ByteString digest = crypto::md5({file_key, std::string_view(id, 5), aes_salt ? "sAlT" : ""});
    digest.resize(std::min<std::size_t>(file_key.size() + 5, 16));
    return digest;
}

Result aes_decrypt(std::size_t key_size, std::string_view key, std::string_view data) {
    if (key.size() != key_size) return std::unexpected(DecryptionError::Kind::InvalidKeyLength);
    if (data.size() % 16 != 0) return std::unexpected(DecryptionError::Kind::InvalidCipherTextLength);
    if (data.size() <= 16) return ByteString();
    auto plain = crypto::aes_cbc_decrypt_nopad(key, data.substr(0, 16), data.substr(16));
    if (!plain) return std::unexpected(DecryptionError::Kind::NotDecryptable);
    const auto h = static_cast<std::uint8_t>(plain->back());
    if (h < 1 || h > 16) return std::unexpected(DecryptionError::Kind::Padding);
    for (std::size_t i = plain->size() - h; i + 1 < plain->size(); ++i) {
        if (static_cast<std::uint8_t>((*plain)[i]) != h)
            return std::unexpected(DecryptionError::Kind::Padding);
    }
    plain->resize(plain->size() - h);
    return std::move(*plain);
}

Result aes_encrypt(std::size_t key_size, std::string_view key, std::string_view data) {
    if (key.size() != key_size) return std::unexpected(DecryptionError::Kind::InvalidKeyLength);
    auto iv = crypto::random_bytes(16);
    if (!iv) return std::unexpected(DecryptionError::Kind::NotDecryptable);
    const std::size_t pad = 16 - data.size() % 16;
    ByteString padded(data);
    padded.append(pad, static_cast<char>(pad));
    auto cipher = crypto::aes_cbc_encrypt_nopad(key, *iv, padded);
    if (!cipher) return std::unexpected(DecryptionError::Kind::NotDecryptable);
    return *iv + *cipher;
}

Result rc4(std::string_view key, std::string_view data) {
    auto out = rc4_apply(key, data);
    if (!out) return std::unexpected(DecryptionError::Kind::InvalidKeyLength);
    return std::move(*out);
}

}  // namespace

void IdentityCryptFilter::debug_name(std::string& out) const {
    out += "IdentityCryptFilter";
}
ByteString IdentityCryptFilter::method_name() const {
    return "Identity";
}
Result IdentityCryptFilter::object_key(std::string_view file_key, std::uint32_t, std::uint16_t) const {
    return ByteString(file_key);
}
Result IdentityCryptFilter::encrypt(std::string_view, std::string_view data) const {
    return ByteString(data);
}
Result IdentityCryptFilter::decrypt(std::string_view, std::string_view data) const {
    return ByteString(data);
}

void Rc4CryptFilter::debug_name(std::string& out) const {
    out += "Rc4CryptFilter";
}
ByteString Rc4CryptFilter::method_name() const {
    return "V2";
}
Result Rc4CryptFilter::object_key(std::string_view file_key, std::uint32_t number,
                                  std::uint16_t generation) const {
    return md5_object_key(file_key, number, generation, false);
}
Result Rc4CryptFilter::encrypt(std::string_view key, std::string_view data) const {
    return rc4(key, data);
}
Result Rc4CryptFilter::decrypt(std::string_view key, std::string_view data) const {
    return rc4(key, data);
}

void Aes128CryptFilter::debug_name(std::string& out) const {
    out += "Aes128CryptFilter";
}
ByteString Aes128CryptFilter::method_name() const {
    return "AESV2";
}
Result Aes128CryptFilter::object_key(std::string_view file_key, std::uint32_t number,
                                     std::uint16_t generation) const {
    return md5_object_key(file_key, number, generation, true);
}
Result Aes128CryptFilter::encrypt(std::string_view key, std::string_view data) const {
    return aes_encrypt(16, key, data);
}
Result Aes128CryptFilter::decrypt(std::string_view key, std::string_view data) const {
    return aes_decrypt(16, key, data);
}

void Aes256CryptFilter::debug_name(std::string& out) const {
    out += "Aes256CryptFilter";
}
ByteString Aes256CryptFilter::method_name() const {
    return "AESV3";
}
Result Aes256CryptFilter::object_key(std::string_view file_key, std::uint32_t, std::uint16_t) const {
    return ByteString(file_key);
}
Result Aes256CryptFilter::encrypt(std::string_view key, std::string_view data) const {
    return aes_encrypt(32, key, data);
}
Result Aes256CryptFilter::decrypt(std::string_view key, std::string_view data) const {
    return aes_decrypt(32, key, data);
}

CryptFilterHandle crypt_filter_for_name(const PdfEncryptionState& state, std::string_view name) {
    auto found = state.crypt_filters.find(ByteString(name));
    if (found != state.crypt_filters.end()) return found->second;
    if (state.v >= 4 && (name.empty() || name == "Identity")) return std::make_shared<IdentityCryptFilter>();
    return std::make_shared<Rc4CryptFilter>();
}

namespace {

enum class Direction { Decrypt, Encrypt };

class Traversal {
public:
    Traversal(const PdfEncryptionState& state, std::uint32_t number, std::uint16_t generation,
              Direction direction)
        : state_(state), number_(number), generation_(generation), direction_(direction) {}

    std::expected<void, DecryptionError> visit(PdfObject& object, std::size_t depth) {
        if (depth > kMaxCryptDepth) return std::unexpected(DecryptionError::Kind::NotDecryptable);
        if (PdfString* string = std::get_if<PdfString>(&object.value)) {
            auto bytes = apply(*crypt_filter_for_name(state_, state_.string_filter), string->bytes);
            if (!bytes) return std::unexpected(bytes.error());
            string->bytes = std::move(*bytes);
            return {};
        }
        if (PdfArray* array = object.if_array()) {
            for (PdfObject& element : *array) {
                if (auto r = visit(element, depth + 1); !r) return r;
            }
            return {};
        }
        if (PdfDictionary* dict = object.if_dictionary()) {
            if (skip_metadata(*dict)) return {};
            return visit_dictionary(*dict, depth);
        }
        if (PdfStream* stream = object.if_stream()) {
            // Cross-reference streams are never encrypted, dictionary included.
            if (pdf_dict_has_type(stream->dictionary, "XRef")) return {};
            if (skip_metadata(stream->dictionary)) return {};
            if (auto r = visit_dictionary(stream->dictionary, depth); !r) return r;
            auto bytes = apply(*stream_filter(*stream), stream->content);
            if (!bytes) return std::unexpected(bytes.error());
            pdf_stream_set_content(*stream, std::move(*bytes));
            return {};
        }
        return {};
    }

private:
    bool skip_metadata(const PdfDictionary& dict) const {
        if (state_.encrypt_metadata) return false;
        auto type = pdf_dict_type_name(dict);
        return type && *type == "Metadata";
    }

    std::expected<void, DecryptionError> visit_dictionary(PdfDictionary& dict, std::size_t depth) {
        // A signature's /Contents is a byte range excluded from the file's
        // digest; it is stored in clear.
        const bool signature = pdf_dict_has_type(dict, "Sig") || pdf_dict_has_type(dict, "DocTimeStamp");
        for (auto& [key, value] : dict) {
            if (signature && key == "Contents" && std::holds_alternative<PdfString>(value.value)) continue;
            if (auto r = visit(value, depth + 1); !r) return r;
        }
        return {};
    }

    // A "Crypt" entry in the stream's own filter list names its filter in
    // DecodeParms; otherwise the document's stream filter applies.
    CryptFilterHandle stream_filter(const PdfStream& stream) const {
        auto names = stream_filter_names(stream);
        if (names && std::find(names->begin(), names->end(), "Crypt") != names->end()) {
            const PdfObject* parms = stream.dictionary.find("DecodeParms");
            if (const PdfDictionary* dict = parms ? parms->if_dictionary() : nullptr) {
                const PdfObject* name = dict->find("Name");
                if (const PdfName* n = name ? name->if_name() : nullptr) {
                    auto found = state_.crypt_filters.find(n->bytes);
                    if (found != state_.crypt_filters.end()) return found->second;
                }
                return std::make_shared<IdentityCryptFilter>();
            }
        }
        return crypt_filter_for_name(state_, state_.stream_filter);
    }

    std::expected<ByteString, DecryptionError> apply(const CryptFilter& filter, std::string_view data) {
        auto key = filter.object_key(state_.key, number_, generation_);
        if (!key) return std::unexpected(key.error());
        return direction_ == Direction::Decrypt ? filter.decrypt(*key, data) : filter.encrypt(*key, data);
    }

    const PdfEncryptionState& state_;
    std::uint32_t number_;
    std::uint16_t generation_;
    Direction direction_;
};

}  // namespace

std::expected<void, DecryptionError> decrypt_pdf_object(const PdfEncryptionState& state, std::uint32_t number,
                                                        std::uint16_t generation, PdfObject& object) {
    return Traversal(state, number, generation, Direction::Decrypt).visit(object, 0);
}

std::expected<void, DecryptionError> encrypt_pdf_object(const PdfEncryptionState& state, std::uint32_t number,
                                                        std::uint16_t generation, PdfObject& object) {
    return Traversal(state, number, generation, Direction::Encrypt).visit(object, 0);
}

}  // namespace kestrum
