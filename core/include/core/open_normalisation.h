// The common entry of every opening: PDF bytes (with an optional password)
// become the engine's document record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/document.h"

namespace core {

// Cheap substring tests over the raw bytes that decide, before any parsing,
// which costly work the opening and later readers need.
struct OpenMarkers {
    bool user_units_possible = false;
    bool links_possible = false;
    bool images_possible = false;
    bool appearances_candidate = false;
};
OpenMarkers scan_open_markers(std::string_view bytes);

// "/UserUnit", or "/ObjStm" (user units may sit inside object streams).
bool bytes_may_carry_user_units(std::string_view bytes);

// Takes the rendering-library lock itself. The only failure is the guarded
// open's (PasswordRequired, NotPdf, Truncated or Pdfium).
EngineResult<SharedCoreDocument> normalize_document_on_open(const PdfiumLibrary& library, Bytes bytes,
                                                            const std::optional<std::string>& password);

}  // namespace core
