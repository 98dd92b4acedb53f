// Library-wide state: the one MuPDF context, the API lock, the last load
// error, the live-handle registry and the system-font record.
#pragma once

#include <mutex>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "pdfium_api.h"

namespace fpdf {

// The context created by FPDF_InitLibrary; null before it (every entry point
// then fails with its failure value).
fz_context *ctx() noexcept;

// Every entry point except the FPDFBitmap_* family takes this lock first. The
// program already serialises its calls with its own lock; ours only keeps calls
// made without it memory-safe. It is recursive because MuPDF calls back into
// the program (font hooks), which may call us again.
std::recursive_mutex &api_mutex() noexcept;

class ApiLock {
public:
    ApiLock() : guard_(api_mutex()) {}

private:
    std::lock_guard<std::recursive_mutex> guard_;
};

// Code reported by FPDF_GetLastError on this thread; only document loads set it.
void set_last_error(unsigned long code) noexcept;

// Handles are checked against a registry before use, so a stale or foreign
// pointer makes a call fail instead of touching freed memory. Records register
// themselves when created and unregister before being freed. Access only with
// the API lock held.
enum class Kind : unsigned char {
    Document,
    Page,
    TextPage,
    PageObject,
    Annotation,
    FormHandle,
    Font,
    ClipPath,
    Mark,
    PathSegment,
    Borrowed,  // a pdf_obj handed out as FPDF_LINK / ACTION / DEST / BOOKMARK / SIGNATURE
};
bool register_handle(const void *handle, Kind kind) noexcept;  // false: out of memory
void unregister_handle(const void *handle) noexcept;
bool is_live(const void *handle, Kind kind) noexcept;

// Something a record owns on behalf of another module (the page's object tree,
// an annotation's appearance objects, the document's font table). The record
// deletes it through the virtual destructor, with the API lock held and
// outside any fz_try, before dropping its own MuPDF objects.
struct Attachment {
    virtual ~Attachment() = default;
};

// The record given to FPDF_SetSystemFontInfo (null when none).
FPDF_SYSFONTINFO *system_font_info() noexcept;

}  // namespace fpdf
