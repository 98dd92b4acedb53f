// Turning PDF bytes into a rendering-library document, rebuilding the page
// tree flat when the library cannot read every page of an unsigned file.
#pragma once

#include <optional>
#include <string>

#include "core/engine.h"
#include "core/engine_error.h"
#include "core/kestrum_io.h"
#include "core/xref_guard.h"
#include "kestrum/document.h"

namespace core {

// Opens the bytes through the guarded open; the only error returned is that
// open's. A repair that cannot be completed is logged and the first document
// is returned. Runs on the thread holding the rendering-library lock.
EngineResult<GuardedDocument> repair_document_structure(const PdfiumLibrary& library, Bytes bytes,
                                                        const std::optional<std::string>& password);

// A stream stored under id becomes its dictionary without /Length, /Filter
// and /DecodeParms; anything else is left alone.
void stream_object_to_dictionary(kestrum::PdfObjectDocument& doc, kestrum::ObjectId id);

// The model written whole, encrypted again first when it was decrypted on
// load. Structure "chiffrement : {}" or "écriture : {}" on failure.
EngineResult<Bytes> serialize_object_document(LoadedObjectModel model);

// True when the library reads the size of every page (and the count is not
// negative).
bool pdfium_reads_every_page(const PdfiumFunctions& f, FPDF_DOCUMENT document);

}  // namespace core
