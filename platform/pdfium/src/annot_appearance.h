// Normal appearances for annotations that arrive without one.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace fpdf {

// Writes /AP << /N stream >> into `annot` when it has no /AP and is of a
// supported subtype. The stream has /BBox = /Rect and no /Matrix, so its
// content is in page space. Returns true when an appearance was written;
// false when none was needed or the annotation could not be handled.
// Never raises: MuPDF errors are caught here.
bool annot_generate_missing_appearance(fz_context* ctx, pdf_document* doc, pdf_obj* annot);

}  // namespace fpdf
