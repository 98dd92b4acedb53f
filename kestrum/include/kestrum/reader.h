// Reading a whole PDF file into a PdfObjectDocument: header, cross-reference
// chain (rebuilt by scanning when it cannot be resolved), the objects at
// their offsets and inside object streams, and the decryption of files
// protected by the standard security handler.
//
//   auto reader = new_pdf_reader(bytes, password);
//   auto outcome = read_pdf_file(std::move(reader));
//   if (outcome && outcome->needs_password) { ask, then read again }
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/encryption_state.h"
#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/object_stream.h"
#include "kestrum/parser.h"

namespace kestrum {

// The working record of one read. `file_bytes` views the caller's buffer,
// which must outlive the read; it is narrowed to start at the "%PDF-"
// header, so every offset counts from there.
struct PdfReader {
    PdfObjectDocument document = new_pdf_object_document();
    std::vector<std::uint64_t> normal_entry_offsets;  // ascending, no repeats
    std::optional<ByteString> password;               // UTF-8 as typed
    ByteView file_bytes;
    std::map<ObjectId, ByteString> raw_object_bytes;  // encrypted files only
    std::optional<PdfEncryptionState> encryption_state;

    // Object streams parsed while resolving an indirect /Length, kept for
    // the rest of the read; and how many were parsed, which is bounded.
    struct ObjectStreamCache {
        std::map<std::pair<std::uint32_t, bool>, std::shared_ptr<const ObjectStreamContents>> streams;
        std::size_t parsed = 0;
    };
    std::shared_ptr<ObjectStreamCache> object_stream_cache = std::make_shared<ObjectStreamCache>();
};

PdfReader new_pdf_reader(ByteView file_bytes, std::optional<ByteString> password = std::nullopt);

struct PdfReadOutcome {
    PdfObjectDocument document;
    // The file is encrypted, no password was given and the empty one does
    // not open it: the document holds only the trailer, the cross-reference
    // table and the encryption dictionary. Read again with a password.
    bool needs_password = false;
};

// Reads the file; the outcome says explicitly when a password is needed.
PdfResult<PdfReadOutcome> read_pdf_file(PdfReader reader);
// The same, giving the document alone.
PdfResult<PdfObjectDocument> parse_pdf_file(PdfReader reader);

// ---- Object loading (used while the file is parsed) --------------------------

// Longest chain of nested lookups (an indirect /Length whose object needs
// another lookup, and so on) before the read is treated as a cycle.
inline constexpr std::size_t kMaxLookupChain = 32;

// One object by id during the read: from its offset (decrypted when the
// reader has an encryption state) or out of its object stream.
PdfResult<PdfObject> reader_get_object(const PdfReader& reader, ObjectId id, SeenObjects& seen);

// The object at a normal entry, never decrypted; from `raw_object_bytes`
// when that map has entries. Nothing when the raw bytes lack the id or do
// not parse.
PdfResult<std::optional<PdfObject>> read_object_by_id(const PdfReader& reader, ObjectId id);

// One indirect object parsed from its own bytes.
PdfResult<IndirectObject> parse_object_bytes(const PdfReader& reader, ByteView bytes);

// True when the document's encryption enciphers nothing (V 4 or 5 with only
// the Identity crypt filter), so it reads without a password.
bool encryption_is_identity_only(const PdfObjectDocument& document);

}  // namespace kestrum
