// What the engine knows of a document's signatures: whether it is signed
// when opened, and the one-time notice that a rewrite loses them.
#pragma once

#include "core/document.h"

namespace core {

// Signed when some signature object has non-empty contents (an unsigned
// signature field does not count). Under the rendering-library lock.
SignedState scan_signed_state(const PdfiumFunctions& f, FPDF_DOCUMENT document);

// A signed record becomes "signed and rewritten", with one info line; any
// other record is left alone.
void warn_signed_document_rewritten(CoreDocument& doc);

}  // namespace core
