// Records shared by the standard security handler: the validated values of
// one /Encrypt dictionary, the handler state of an opened or encrypted
// document, and the CryptFilter interface behind which the concrete filters
// (identity, RC4, AES-128, AES-256) work.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"

namespace kestrum {

// A crypt filter carries no data and keeps no state between calls, so one
// instance is shared (CryptFilterHandle, atomically reference-counted) by
// every map, stream, string, caller and thread that uses it.
class CryptFilter {
public:
    virtual ~CryptFilter() = default;

    // Appends the implementation's name, for debug output.
    virtual void debug_name(std::string& out) const = 0;
    // The "CFM" value: "Identity", "V2", "AESV2" or "AESV3".
    virtual ByteString method_name() const = 0;
    // The key for one object, derived from the file key.
    virtual std::expected<ByteString, DecryptionError> object_key(std::string_view file_key,
                                                                  std::uint32_t number,
                                                                  std::uint16_t generation) const = 0;
    virtual std::expected<ByteString, DecryptionError> encrypt(std::string_view key,
                                                               std::string_view data) const = 0;
    virtual std::expected<ByteString, DecryptionError> decrypt(std::string_view key,
                                                               std::string_view data) const = 0;
};

using CryptFilterHandle = std::shared_ptr<const CryptFilter>;
// Ordered byte by byte (std::string compares as unsigned bytes), the shorter first on a common prefix.
using CryptFilterMap = std::map<ByteString, CryptFilterHandle>;

// The values of one /Encrypt dictionary after validation.
struct PdfEncryptionParameters {
    std::optional<std::int64_t> key_length;  // /Length in bits
    ByteString o;
    std::optional<ByteString> oe;
    ByteString u;
    std::optional<ByteString> ue;
    std::optional<ByteString> perms;
    std::int64_t v = 0;
    std::int64_t r = 0;
    std::int64_t p = 0;
    bool encrypt_metadata = true;
};

// The security-handler state of an opened (or freshly encrypted) document.
struct PdfEncryptionState {
    std::optional<std::int64_t> key_length;
    ByteString key;            // the file encryption key
    ByteString stream_filter;  // /StmF, empty when absent or V < 4
    ByteString string_filter;  // /StrF, same rules
    ByteString o;
    std::optional<ByteString> oe;
    ByteString u;
    std::optional<ByteString> ue;
    std::optional<ByteString> perms;
    std::int64_t v = 0;
    std::int64_t r = 0;
    CryptFilterMap crypt_filters;  // from /CF, V 4 and 5 only
    std::int64_t p = 0;
    std::optional<ObjectId> encrypt_object_id;  // the object that held /Encrypt in the file
    bool encrypt_metadata = true;
};

}  // namespace kestrum
