// Cross-reference sections: a classic "xref" table with its "trailer", or a
// cross-reference stream whose dictionary is the trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/error.h"
#include "kestrum/object.h"
#include "kestrum/parser.h"

namespace kestrum {

struct XrefSection {
    PdfXrefTable table;
    PdfDictionary trailer;
};

// The byte cap for decoding the structural streams of a file (cross-reference
// streams and object streams): a multiple of the file size, between 16 MiB
// and 256 MiB. Output beyond it counts as that stream's decode failure.
std::size_t structural_decode_limit(std::size_t file_size);

// The offset itself, or the nearest "xref" keyword (not the tail of
// "startxref") within 64 bytes when the offset misses one.
std::size_t check_xref_offset(ByteView file, std::size_t offset);

// The identifier of an object header ("12 0 obj") starting at the first
// byte of `at`, or nothing. Consumes nothing.
std::optional<ObjectId> match_object_header(ByteView at);

// An Array of Integers as a list; ObjectType otherwise.
PdfResult<std::vector<std::int64_t>> pdf_object_as_integer_list(const PdfObject& value);

// Reads the section at `offset` (at most the file length): a classic table
// first, else a cross-reference stream. `lookup` resolves an indirect
// /Length of the stream; `decode_limit` caps the decoded stream.
PdfResult<XrefSection> read_xref_section(ByteView file, std::size_t offset, const ObjectLookup* lookup,
                                         std::optional<std::size_t> decode_limit);

}  // namespace kestrum
