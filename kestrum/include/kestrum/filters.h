// Stream decoding through the standard filters, under an optional byte limit,
// and Flate compression of stream content.
//
// Decoded filters: FlateDecode, LZWDecode, BrotliDecode, ASCII85Decode,
// ASCIIHexDecode and RunLengthDecode. Any other name fails with
// Unimplemented "decompression algorithms".
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "kestrum/document.h"
#include "kestrum/error.h"
#include "kestrum/object.h"

namespace kestrum {

// The stream's "Filter": one Name, or an Array of Names, in decoding order.
// Missing: DictKey; another variant or a non-Name element: ObjectType.
PdfResult<std::vector<ByteString>> stream_filter_names(const PdfStream& stream);

// Decodes the stored content through the filter chain. With a limit, every
// output of the chain (the intermediate ones included) may hold at most
// `limit` bytes; one more fails with Decompress MemoryLimitExceeded, and no
// decoder ever produces more than limit + 1 bytes on the way.
//
// "DecodeParms" is a Dictionary used for every filter, or an Array whose
// i-th entry (when a Dictionary) is the parameters of the i-th filter.
PdfResult<ByteString> decode_pdf_stream_filters(const PdfStream& stream, std::optional<std::size_t> limit);

// The decoded content when "Filter" names at least one filter, else a copy of
// the raw content (MemoryLimitExceeded when it is longer than the limit).
PdfResult<ByteString> decode_pdf_stream_limited(const PdfStream& stream, std::size_t limit);
PdfResult<ByteString> decode_pdf_stream(const PdfStream& stream);

// Removes "DecodeParms" and "Filter", makes `bytes` the content and sets "Length".
void set_pdf_stream_plain_content(PdfStream& stream, ByteString bytes);

// Compresses an unfiltered stream with FlateDecode when that saves at least
// 20 bytes. A stream that has "Filter" is left alone. IO on encoder failure.
PdfResult<void> compress_pdf_stream(PdfStream& stream);

// compress_pdf_stream on every stream object whose compression is allowed;
// a failing stream is left as it was.
void compress_document_streams(PdfObjectDocument& document);

}  // namespace kestrum
