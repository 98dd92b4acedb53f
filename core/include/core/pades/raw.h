// Objects in their stored form: the text of one indirect object as the file
// last saved holds it (at its offset, or inside an object stream), the byte
// span of every value of a dictionary in that text, and the decision, per
// object of an update, to leave it out, to patch it keeping the stored text
// of its unchanged values, or to replace it. Nothing here parses values into
// objects: the object model does that; this works on byte positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/engine_error.h"
#include "core/pades/incremental.h"
#include "kestrum/document.h"
#include "kestrum/object.h"

namespace core::pades {

using SharedBytes = std::shared_ptr<const Bytes>;

// Reads objects of one old file for one save, signing or verification pass.
// The bytes and the document (parsed from those bytes) must outlive it; one
// thread at a time. Object streams are decoded once and kept.
struct RawObjectReader {
    RawObjectReader(std::string_view old_bytes, const kestrum::PdfObjectDocument& old_document);

    std::string_view bytes;  // from the "%PDF-" header on, as the document's offsets count
    const kestrum::PdfObjectDocument* document = nullptr;
    // Object-stream number -> its decoded content; null marks an unusable one.
    std::unordered_map<std::uint32_t, SharedBytes> object_streams;
};

// The stored text of one object: its own body (the bytes between "obj" and
// "endobj", start 0), or the decoded content of its object stream with the
// object's start in it.
struct RawObjectText {
    SharedBytes buffer;
    std::size_t start = 0;
    bool in_object_stream = false;
};

struct RawDictSpan {
    Bytes key;  // #xx escapes decoded
    std::size_t value_start = 0;
    std::size_t value_end = 0;
};

// The top-level entries of one dictionary, in order, as positions in `buffer`.
struct RawDictSpans {
    SharedBytes buffer;
    std::size_t length = 0;
    std::vector<RawDictSpan> entries;
};

// What an update does with one object found in both documents: leave it out,
// patch it (entries with stored or new values; a stream's content), or
// replace it by the changed object.
struct RawUnchanged {};
using RawObjectUpdate = std::variant<RawUnchanged, RawDictionary, kestrum::PdfObject>;

// The limit of each object stream decoded by the reader: past it the stream
// counts as undecodable.
inline constexpr std::size_t kObjectStreamDecodeLimit = std::size_t{256} << 20;

std::optional<RawObjectText> parse_raw_indirect_object(RawObjectReader& reader, std::uint32_t number,
                                                       std::uint16_t generation);

std::optional<RawDictSpans> raw_dict_spans(const RawObjectText& text);

// The position just after the value starting at `position`, or nothing when
// no well-formed value starts there or it nests deeper than 64.
std::optional<std::size_t> skip_raw_value(std::string_view bytes, std::size_t position, unsigned depth);

// The first position at or after `position` that is neither white space nor
// inside a comment.
std::size_t skip_pdf_whitespace(std::string_view bytes, std::size_t position);

// % ( ) / < > [ ] { }
bool is_pdf_delimiter(unsigned char byte);

// An unsigned decimal number at the cursor (at least one digit, fitting 64
// bits); the cursor moves past it and past the white space and comments
// after it.
std::optional<std::uint64_t> read_raw_unsigned(std::string_view bytes, std::size_t& cursor);

RawObjectUpdate raw_object_update(const kestrum::PdfObject& old_object,
                                  const kestrum::PdfObject& changed_object,
                                  const std::optional<RawObjectText>& old_text, bool document_is_encrypted);

std::vector<RawEntry> merge_dict_entries_raw(const kestrum::PdfDictionary& old_dict,
                                             const kestrum::PdfDictionary& changed_dict,
                                             const std::optional<RawDictSpans>& spans);

// The objects of an update from an old and a changed document: cross-
// reference streams left out, unchanged objects left out, changed ones
// patched or replaced, new ones whole.
std::vector<IncrementalObject> save_changed_objects(RawObjectReader& reader,
                                                    const kestrum::PdfObjectDocument& changed_document,
                                                    bool document_is_encrypted);

// Appends one update section computed against the buffer's bytes (the
// base's own `bytes` are not read); on failure the buffer is unchanged.
EngineResult<void> append_incremental_section(Bytes& buffer, const IncrementalBase& base,
                                              std::span<const IncrementalObject> objects);

}  // namespace core::pades
