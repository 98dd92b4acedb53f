// Writing a whole object-model document as a new, self-contained PDF file in
// the classic layout: header, binary comment, every object on its own (old
// object streams, cross-reference streams and linearization dictionaries
// left out), one cross-reference table or stream, trailer, "startxref".
//
// Nothing is compressed, encrypted or renumbered and the version is kept.
// The writer changes the document's trailer (/Size; for a stream also /Type,
// /W, /Index, /Length, and the highest object number, so a second write
// numbers the cross-reference stream one higher again).
#pragma once

#include <string>

#include "core/engine_error.h"
#include "kestrum/document.h"
#include "kestrum/writer.h"

namespace core {

// Streaming the file into a sink is kestrum::write_pdf_document(document,
// sink) itself (found by argument lookup from here): the first error (the
// sink's, or "Invalid binary mark" for a binary comment holding a byte below
// 128) ends the write and the sink keeps what was written before it.

// The whole file as new bytes; a failure is a Structure error with the
// writer's text and no bytes.
EngineResult<std::string> write_pdf_document_bytes(kestrum::PdfObjectDocument& document);

// "xref" and every subsection of the written entries, object 0 free first.
kestrum::WriteResult write_xref_table(kestrum::CountingSink& sink, const kestrum::PdfXrefTable& written);

// The cross-reference stream object at `offset`, numbered one above the
// document's highest object number.
kestrum::WriteResult write_xref_stream_object(kestrum::PdfObjectDocument& document,
                                              kestrum::CountingSink& sink, kestrum::PdfXrefTable& written,
                                              std::uint64_t offset);

}  // namespace core
