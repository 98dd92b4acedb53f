// The in-memory PDF document: header version, binary mark, trailer,
// cross-reference table, indirect objects by ObjectId and the optional
// encryption state; and the access operations that follow references and
// find the catalog and the encryption dictionary.
//
// A document has no internal lock: readers may share it while nobody changes
// it; a change needs exclusive use, which the caller provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "kestrum/encryption_state.h"
#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/object_id.h"

namespace kestrum {

// One cross-reference entry: a 16-bit kind code, a 16-bit and a 32-bit field.
struct PdfXrefEntry {
    enum Kind : std::uint16_t { Free0 = 0, Free = 1, Normal = 2, Compressed = 3 };

    std::uint16_t kind = Free;
    std::uint16_t field16 = 0;  // Normal: generation; Compressed: index in the object stream
    std::uint32_t field32 = 0;  // Normal: byte offset; Compressed: number of the object stream

    static PdfXrefEntry free_entry() { return {Free, 0, 0}; }
    static PdfXrefEntry normal(std::uint32_t offset, std::uint16_t generation) {
        return {Normal, generation, offset};
    }
    static PdfXrefEntry compressed(std::uint32_t container, std::uint16_t index) {
        return {Compressed, index, container};
    }

    bool is_free() const { return kind == Free0 || kind == Free; }
    bool is_normal() const { return kind == Normal; }
    bool is_compressed() const { return kind == Compressed; }
    std::uint32_t offset() const { return field32; }
    std::uint16_t generation() const { return field16; }
    std::uint32_t container() const { return field32; }
    std::uint16_t index() const { return field16; }

    friend bool operator==(const PdfXrefEntry&, const PdfXrefEntry&) = default;
};

// Kind byte of a PdfXrefTable.
inline constexpr std::uint8_t kXrefKindStream = 0;
inline constexpr std::uint8_t kXrefKindTable = 1;

struct PdfXrefTable {
    std::map<std::uint32_t, PdfXrefEntry> entries;
    std::uint32_t size = 0;
    std::uint8_t kind = kXrefKindStream;
};

// Stores entry under number (replacing); size grows to number + 1, held at
// 4294967295 for the highest number.
void pdf_xref_insert(PdfXrefTable& table, std::uint32_t number, PdfXrefEntry entry);
// Adds every entry of older whose number is not yet present; size unchanged.
void pdf_xref_merge(PdfXrefTable& table, PdfXrefTable&& older);

using PdfObjectMap = std::map<ObjectId, PdfObject>;

struct PdfObjectDocument {
    std::string version = "1.4";
    ByteString binary_mark = "\xBB\xAD\xC0\xDE";
    PdfDictionary trailer;
    PdfXrefTable reference_table;
    PdfObjectMap objects;
    std::uint32_t max_object_number = 0;
    std::size_t xref_start = 0;
    std::optional<PdfEncryptionState> encryption_state;
};

PdfObjectDocument new_pdf_object_document();

// The longest reference chain followed before ReferenceLimit.
inline constexpr int kMaxReferenceChain = 128;

// Follows references from value. Gives the last identifier followed (none
// when value is no reference) and the final value, never a Reference.
PdfResult<std::pair<std::optional<ObjectId>, const PdfObject*>> dereference_pdf_object(
    const PdfObjectDocument& doc, const PdfObject& value);

PdfResult<const PdfObject*> get_pdf_object_by_id(const PdfObjectDocument& doc, ObjectId id);
// The object stored under the last identifier followed (or id itself).
PdfResult<PdfObject*> get_pdf_object_by_id_mut(PdfObjectDocument& doc, ObjectId id);
PdfResult<const PdfDictionary*> get_pdf_dictionary_by_id(const PdfObjectDocument& doc, ObjectId id);
PdfResult<PdfDictionary*> get_pdf_dictionary_by_id_mut(PdfObjectDocument& doc, ObjectId id);

PdfResult<const PdfDictionary*> pdf_document_catalog(const PdfObjectDocument& doc);
PdfResult<PdfDictionary*> pdf_document_catalog_mut(PdfObjectDocument& doc);

// The dictionary that the trailer's "Encrypt" reference designates.
PdfResult<const PdfDictionary*> pdf_encrypt_dictionary(const PdfObjectDocument& doc);
bool pdf_document_is_encrypted(const PdfObjectDocument& doc);

}  // namespace kestrum
