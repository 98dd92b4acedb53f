// The modification date of a saved document, written where the file already
// keeps one: /ModDate of the information dictionary and the XMP basic
// ModifyDate and MetadataDate of the catalog's metadata packet. Nothing is
// ever added: no /ModDate, no Info dictionary, no packet, no XMP property.
#pragma once

#include <cstddef>

#include "core/pdf_date.h"
#include "kestrum/document.h"

namespace core {

// Metadata packets are small; a stream that decodes to more than this is
// treated as unreadable rather than decoded without end.
inline constexpr std::size_t kXmpPacketDecodeLimit = 32u << 20;

// Changes the document in place. Never fails: an unreadable packet is
// logged (target zezividi_core::metadata) and left as it was, and what was
// already written stays written.
void apply_document_dates(kestrum::PdfObjectDocument& doc, const PdfDate& date);

}  // namespace core
