// Incremental updates: appending changed objects, a cross-reference part for
// them and a new trailer to the bytes of a file, so that its earlier
// revisions (and the signatures over them) stay byte for byte as they were.
//
// Two writers: the rendering library's own incremental save with a repair of
// the cross-reference stream it writes (append_incremental_update), and the
// engine's writer over a list of objects (build_incremental_update). Also the
// value serialisation both use and the comparisons that decide which objects
// of a saved document changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine_error.h"
#include "core/page_tone.h"
#include "kestrum/document.h"
#include "kestrum/encryption_state.h"
#include "kestrum/object.h"

namespace core::pades {

using Bytes = std::string;

// The revision being extended. `bytes` must outlive the call.
struct IncrementalBase {
    std::string_view bytes;
    std::optional<kestrum::PdfEncryptionState> encryption;  // absent: not encrypted
    kestrum::PdfDictionary trailer;
    std::uint32_t max_object_number = 0;                // the objects of this update included
    std::optional<kestrum::ObjectId> signature_object;  // its /Contents stays unencrypted
};

// A dictionary entry whose value is either an object or bytes written as
// they stand (placeholders whose offsets the caller computes, values copied
// from the file).
struct RawEntry {
    Bytes key;  // the name's bytes, without the slash
    std::variant<kestrum::PdfObject, Bytes> value;
};

struct RawDictionary {
    std::vector<RawEntry> entries;
    std::optional<Bytes> stream;  // content bytes, when the object is a stream
};

struct IncrementalObject {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::variant<kestrum::PdfObject, RawDictionary> body;
};

struct XrefEntry {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::uint64_t offset = 0;
};

// ---- Writers ------------------------------------------------------------------

// The library writes its live document as an incremental update of the bytes
// it was opened from; a cross-reference stream object that it ended without
// "endobj" is repaired. Takes the rendering-library lock for the whole call.
// With `opened_size` (the length of the bytes the document was opened from)
// only a section the library appended is repaired: the opened bytes, and a
// signature over them, stay as they were even when nothing was appended.
EngineResult<Bytes> append_incremental_update(const PdfiumDocumentRef& document,
                                              std::optional<std::size_t> opened_size = std::nullopt);

// Adds "endobj" (and "/Type/XRef" when the dictionary has no /Type) to the
// last section's cross-reference stream object when the library left it
// out; any other shape of bytes, or a section starting before `first_new_byte`,
// is left as it is.
void repair_library_xref_stream(Bytes& bytes, std::size_t first_new_byte = 0);

// The base bytes followed by one update section with the objects.
EngineResult<Bytes> build_incremental_update(const IncrementalBase& base,
                                             std::span<const IncrementalObject> objects);

// The update section alone: what build_incremental_update appends.
EngineResult<Bytes> write_incremental_update(const IncrementalBase& base,
                                             std::span<const IncrementalObject> objects);

// The offset named by the last "startxref" of the data's last 64 KiB, when
// it lies inside the data.
std::optional<std::uint64_t> last_startxref_offset(std::string_view bytes);

// The object as it is written: encrypted with the key of (number,
// generation) when the base is encrypted; the signature dictionary keeps its
// /Contents in clear.
EngineResult<kestrum::PdfObject> encrypt_object_for_update(const IncrementalBase& base, std::uint32_t number,
                                                           std::uint16_t generation,
                                                           const kestrum::PdfObject& object);

// Runs of consecutive object numbers of entries sorted by number.
std::vector<std::span<const XrefEntry>> consecutive_runs(std::span<const XrefEntry> entries);

// ---- Value text -----------------------------------------------------------------

// Null, booleans, integers, reals (at most 6 decimals), names, strings always
// in hexadecimal form, references, arrays, dictionaries and streams (with
// /Length set to the content length). Values nested deeper than the object
// model allows are written as null.
void write_pdf_value(Bytes& out, const kestrum::PdfObject& value);
// "/" and the name, with delimiters, "#", controls, space and bytes above 126 as #xx.
void write_pdf_name(Bytes& out, std::string_view name);
void write_pdf_hex_string(Bytes& out, std::string_view bytes);
// A number with at most `precision` decimals, trailing zeros and point
// dropped, never in exponent form ("-0" written as "0").
void append_pdf_number(Bytes& out, double value, int precision);

// ---- Comparisons ----------------------------------------------------------------

// The byte limit of each stream decoded for a comparison: a stream that
// would decode to more counts as one whose decoding failed.
inline constexpr std::size_t kStreamCompareDecodeLimit = std::size_t{128} << 20;

// Equality of values as the save path decides "unchanged": numbers across
// integer and real (with `tolerant`, within 1e-6 relative to the larger of 1
// and the larger magnitude), strings by bytes whatever their form,
// dictionaries by key whatever their order, streams by pdf_streams_equal.
bool pdf_objects_equal(const kestrum::PdfObject& a, const kestrum::PdfObject& b, bool tolerant);

// Two streams: decoded contents byte-equal and dictionaries equal apart from
// /Length, /Filter and /DecodeParms. When either decoding fails (or passes
// the limit) the stored contents are compared instead and only /Length is
// set aside. Any other pair: pdf_objects_equal.
bool pdf_streams_equal(const kestrum::PdfObject& a, const kestrum::PdfObject& b, bool tolerant);

// A copy without those keys, the others in their order.
kestrum::PdfDictionary dictionary_without_keys(const kestrum::PdfDictionary& dict,
                                               std::span<const std::string_view> keys);

}  // namespace core::pades
