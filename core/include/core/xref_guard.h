// Opening PDF bytes in the rendering library even when it would refuse them
// as they are: over-limit cross-reference tables, a missing header or a cut
// trailer, and files that end in the middle. Every remedy patches a copy of
// the bytes in memory; the file on disk is never touched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/engine_error.h"

namespace core {

using Bytes = std::string;

// A library document together with the bytes it was opened from, which must
// live as long as the document.
struct GuardedDocument {
    FPDF_DOCUMENT document = nullptr;
    std::shared_ptr<const Bytes> bytes;
};

// Runs on the thread holding the rendering-library lock.
EngineResult<GuardedDocument> open_pdfium_document_guarded(const PdfiumFunctions& f, Bytes bytes,
                                                           const std::optional<std::string>& password);

struct CompleteObject {
    std::size_t body_start = 0;
    std::size_t endobj_at = 0;
    std::size_t end = 0;
    std::uint32_t number = 0;
};

struct SalvagedPdf {
    Bytes bytes;
    std::uint64_t pages = 0;
};

inline constexpr std::uint32_t kPdfiumObjectLimit = 0x1800000;

// Offsets of the "xref" keywords whose table declares numbers past the limit.
std::vector<std::size_t> oversized_xref_tables(std::string_view bytes);
std::optional<Bytes> rebuild_header_and_trailer(std::string_view bytes);
std::optional<SalvagedPdf> salvage_complete_pages(std::string_view bytes);
// What a file that is not a PDF looks like.
std::optional<NotPdfKind> sniff_not_pdf(std::string_view bytes);

// Scanning helpers.
struct PdfToken {
    std::string_view text;  // empty at the end of the data
    std::size_t next = 0;   // offset after the token
};
PdfToken next_pdf_token(std::string_view bytes, std::size_t start);
std::optional<std::uint32_t> object_number_before(std::string_view bytes, std::size_t offset);

}  // namespace core
