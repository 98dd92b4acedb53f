// Reading a file protected by the standard security handler: every object's
// bytes are copied out first, the handler is opened, then each object is
// parsed and decrypted, and the object streams are expanded.
#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "kestrum/crypt_filters.h"
#include "kestrum/encryption.h"
#include "kestrum/object_stream.h"
#include "reader_internal.h"
#include "velto/log.h"

namespace kestrum::detail {

namespace {

bool is_white(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Digits as an unsigned value of at most `max`; nothing when empty or too large.
std::optional<std::uint64_t> take_number(ByteView bytes, std::size_t& i, std::uint64_t max) {
    std::uint64_t value = 0;
    std::size_t n = read_unsigned(bytes.substr(i), SIZE_MAX, max, &value);
    if (n == 0) return std::nullopt;
    i += n;
    return value;
}

struct CompressedEntry {
    std::uint32_t number;
    std::uint32_t container;
};

// Copies the bytes of each object at a normal entry, from its offset up to
// just after its "endobj". The search for "endobj" stays inside the
// object's window (up to the next known object offset), so a file full of
// objects without "endobj" is still read in linear time.
void collect_raw_object_bytes(PdfReader& reader, std::vector<CompressedEntry>& compressed,
                              std::size_t* failed) {
    const ByteView file = reader.file_bytes;
    const std::size_t length = file.size();
    // Entries sharing an offset name the same bytes: copied once.
    std::unordered_set<std::size_t> copied;
    for (const auto& [number, entry] : reader.document.reference_table.entries) {
        if (entry.is_compressed()) {
            compressed.push_back(CompressedEntry{number, entry.container()});
            continue;
        }
        if (!entry.is_normal()) continue;
        const std::size_t offset = entry.offset();
        if (offset > length) {
            ++*failed;
            continue;
        }
        if (!copied.insert(offset).second) continue;
        std::size_t i = offset;
        while (i < length && is_white(file[i])) ++i;
        auto num = take_number(file, i, 0xFFFFFFFFu);
        while (num && i < length && is_white(file[i])) ++i;
        auto gen = num ? take_number(file, i, 0xFFFF) : std::nullopt;
        while (gen && i < length && is_white(file[i])) ++i;
        if (!num || !gen || file.substr(i, 3) != "obj") {
            ++*failed;
            continue;
        }
        const std::size_t obj = i;
        const auto window =
            static_cast<std::size_t>(std::max<std::uint64_t>(window_end(reader, offset), obj + 3));
        std::size_t end;
        if (length - obj < 9) {
            end = obj + 3;
        } else {
            const std::size_t hit = file.substr(0, window).find("endobj", obj + 3);
            if (hit != ByteView::npos) {
                end = hit + 6;
            } else if (window < length) {
                end = window;
            } else {
                end = std::max(obj + 3, length - 5);
            }
        }
        const ObjectId id{static_cast<std::uint32_t>(*num), static_cast<std::uint16_t>(*gen)};
        reader.raw_object_bytes.insert_or_assign(id, ByteString(file.substr(offset, end - offset)));
    }
}

// Makes "CF" and the crypt filter dictionaries inside it direct.
void inline_crypt_filters(const PdfReader& reader, PdfDictionary& encrypt) {
    PdfObject* cf = encrypt.find("CF");
    if (cf == nullptr) return;
    if (const ObjectId* ref = cf->if_reference()) {
        auto read = read_object_by_id(reader, *ref);
        if (read && *read) *cf = std::move(**read);
    }
    PdfDictionary* filters = cf->if_dictionary();
    if (filters == nullptr) return;
    for (auto& [name, value] : *filters) {
        const ObjectId* ref = value.if_reference();
        if (ref == nullptr) continue;
        auto read = read_object_by_id(reader, *ref);
        if (read && *read) value = std::move(**read);
    }
}

}  // namespace

PdfResult<EncryptedLoad> load_encrypted_objects(PdfReader& reader, std::size_t* failed_entries) {
    PdfObjectDocument& doc = reader.document;
    std::vector<CompressedEntry> compressed;
    collect_raw_object_bytes(reader, compressed, failed_entries);

    // The encryption dictionary, with its crypt filters made direct.
    PdfObject* encrypt = doc.trailer.find("Encrypt");
    if (encrypt != nullptr && encrypt->if_reference() != nullptr) {
        const ObjectId d = *encrypt->if_reference();
        auto read = read_object_by_id(reader, d);
        if (!read) return std::unexpected(std::move(read.error()));
        if (*read) {
            PdfObject object = std::move(**read);
            if (PdfDictionary* dict = object.if_dictionary()) inline_crypt_filters(reader, *dict);
            doc.objects.insert_or_assign(d, std::move(object));
        }
    } else if (encrypt != nullptr && encrypt->if_dictionary() != nullptr) {
        // An encryption dictionary written inline in the trailer is used as it stands.
        inline_crypt_filters(reader, *encrypt->if_dictionary());
    }

    std::optional<std::string_view> password;
    if (reader.password) password = *reader.password;
    auto opened = open_security_handler(doc, password);
    if (!opened) {
        const bool wrong_password = opened.error().kind() == PdfObjectErrorKind::InvalidPassword;
        if (!wrong_password || !encryption_is_identity_only(doc))
            return std::unexpected(std::move(opened.error()));
    } else if (*opened) {
        reader.encryption_state = std::move(**opened);
    } else if (!encryption_is_identity_only(doc)) {
        return EncryptedLoad::NeedsPassword;
    }

    std::optional<ObjectId> encrypt_id;
    if (const PdfObject* e = doc.trailer.find("Encrypt"); e != nullptr && e->if_reference() != nullptr) {
        encrypt_id = *e->if_reference();
    }
    for (const auto& [id, bytes] : reader.raw_object_bytes) {
        if (encrypt_id && id == *encrypt_id) continue;
        auto parsed = parse_object_bytes(reader, bytes);
        if (!parsed) continue;
        if (reader.encryption_state) {
            // A failure leaves the object as far as decryption got.
            (void)decrypt_pdf_object(*reader.encryption_state, id.number, id.generation, parsed->object);
        }
        doc.objects.insert_or_assign(parsed->id, std::move(parsed->object));
    }

    std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
    for (const CompressedEntry& e : compressed) groups[e.container].push_back(e.number);
    for (const auto& [container, numbers] : groups) {
        auto stored = doc.objects.find(ObjectId{container, 0});
        if (stored == doc.objects.end()) continue;
        const PdfStream* stream = stored->second.if_stream();
        if (stream == nullptr) continue;
        auto contents = new_object_stream(*stream, decode_limit(reader));
        if (!contents) continue;
        for (std::uint32_t number : numbers) {
            auto member = contents->objects.find(ObjectId{number, 0});
            if (member == contents->objects.end()) continue;
            auto copy = clone_pdf_object(member->second);
            if (copy) doc.objects.insert_or_assign(ObjectId{number, 0}, std::move(*copy));
        }
    }

    if (!reader.encryption_state) return EncryptedLoad::Loaded;
    PdfEncryptionState state = std::move(*reader.encryption_state);
    reader.encryption_state.reset();
    state.encrypt_object_id = encrypt_id;
    if (encrypt_id) doc.objects.erase(*encrypt_id);
    pdf_dict_remove(doc.trailer, "Encrypt");
    doc.encryption_state = std::move(state);
    return EncryptedLoad::Loaded;
}

}  // namespace kestrum::detail
