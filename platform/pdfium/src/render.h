// Drawing into caller bitmaps with the program's pixel rules (byte order,
// straight alpha, transparent pixels restored), shared by the page renderer
// and the form-field drawing.
#pragma once

#include "bitmap.h"
#include "lib.h"
#include "page.h"

namespace fpdf {

// Draws onto dev. user_to_device maps page user space to device pixels.
// flags are the caller's render flags. May raise.
using DrawFn = void (*)(fz_context *ctx, fpdf_page *page, fz_device *dev, fz_matrix user_to_device, int flags,
                        void *arg);

// Prepares the bitmap (premultiplies alpha formats), runs draw on a draw
// device over it limited to clip (device pixels, intersected with the bitmap),
// then converts back. Pixels outside clip are untouched. False on failure
// (the bitmap may then be partly drawn).
bool render_into_bitmap(fpdf_bitmap *bitmap, fpdf_page *page, fz_matrix user_to_device, fz_irect clip,
                        int flags, DrawFn draw, void *arg) noexcept;

// The matrix to pass to MuPDF's pdf_run_page_* functions so that the total
// transform is user_to_device (they apply the page transform first). Raises.
fz_matrix undo_page_transform(fz_context *ctx, pdf_page *page, fz_matrix user_to_device);

// Usage name for optional content and annotation flags: "Print" with
// FPDF_PRINTING, else "View".
const char *render_usage(int flags) noexcept;

// Draws the page's non-widget annotations from /Annots in order with their
// normal appearances (writing missing ones of the generated subtypes first),
// skipping hidden, pop-up and (by usage) NoView / non-Print ones. Raises.
// Defined in annot_render.cpp.
void render_annotations(fz_context *ctx, fpdf_page *page, fz_device *dev, fz_matrix user_to_device, int flags);

}  // namespace fpdf
