// Text buffers handed to callers, and PDF text strings.
//
// Returned text follows one rule: the result is the byte count of the whole
// text including its NUL (2 bytes for UTF-16LE, 1 for 8-bit); the text is
// copied only when the buffer is non-null and at least that long.
#pragma once

#include <string>
#include <string_view>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "pdfium_api.h"

namespace fpdf {

// Copies UTF-16 text as UTF-16LE plus a 2-byte NUL.
unsigned long copy_utf16(std::u16string_view text, void *buffer, unsigned long buflen) noexcept;
// Copies 8-bit bytes plus a 1-byte NUL.
unsigned long copy_bytes(std::string_view bytes, void *buffer, unsigned long buflen) noexcept;

// A PDF text string's bytes to UTF-16: UTF-16BE with its byte-order mark,
// UTF-8 with its mark, else PDFDocEncoding.
std::u16string decode_pdf_text(std::string_view bytes);
// The text of a string or name object (references resolved); empty for other
// types. *found (optional) tells whether obj was a string or name.
std::u16string pdf_obj_text(fz_context *ctx, pdf_obj *obj, bool *found = nullptr) noexcept;
// The raw bytes of a string object (references resolved); empty otherwise.
std::string pdf_obj_bytes(fz_context *ctx, pdf_obj *obj, bool *found = nullptr) noexcept;

// Encodes text as a PDF text string: PDFDocEncoding when every character has
// a code there, else UTF-16BE with a byte-order mark.
std::string encode_pdf_text(std::u16string_view text);

// NUL-terminated UTF-16LE from the caller (null gives empty).
std::u16string from_widestring(FPDF_WIDESTRING text);

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace fpdf
