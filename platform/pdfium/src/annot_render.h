// Appearance streams of annotations: lookup and drawing. The annotation
// pass itself is fpdf::render_annotations (render.h).
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace fpdf {

// Draws one appearance stream so that its /BBox (transformed by its
// /Matrix) fills `rect` (page space), clipped to `rect`. Raises MuPDF errors.
void draw_appearance_stream(fz_context* ctx, pdf_document* doc, pdf_obj* stream, fz_rect rect, fz_device* dev,
                            fz_matrix ctm, const char* usage);

// The normal appearance stream of an annotation: /AP /N when it is a stream,
// else the entry named by /AS in the /N state dictionary; null when none.
pdf_obj* annot_normal_appearance(fz_context* ctx, pdf_obj* annot);

// The appearance stream for `mode` (0 normal, 1 rollover, 2 down), with the
// same state-dictionary rule; null when none. Raises MuPDF errors.
pdf_obj* annot_appearance_for_mode(fz_context* ctx, pdf_obj* annot, int mode);

// Length of the page's /Annots array and its entry i (resolved; null when
// not there). Never raise.
int page_annot_count(fz_context* ctx, pdf_obj* page_dict) noexcept;
pdf_obj* page_annot_at(fz_context* ctx, pdf_obj* page_dict, int i) noexcept;

}  // namespace fpdf
