// The page record behind FPDF_PAGE, and the page geometry every renderer and
// coordinate conversion uses (boxes and rotation as the program expects them:
// /UserUnit ignored).
#pragma once

#include <memory>

#include "document.h"
#include "lib.h"

struct fpdf_page {
    fpdf_document *doc = nullptr;  // holds one document reference
    pdf_obj *dict = nullptr;       // the page dictionary, kept

    // The caller's reference (until FPDF_ClosePage) plus one per open text
    // page, annotation or other handle that points at this page.
    int refs = 1;
    bool closed = false;

    // MuPDF page, loaded on demand; valid while mu_generation == doc->generation.
    pdf_page *mu = nullptr;
    unsigned mu_generation = 0;

    // Owned on behalf of other modules; deleted before the page is dropped.
    std::unique_ptr<fpdf::Attachment> objects;  // objects/: recorded object tree
    std::unique_ptr<fpdf::Attachment> forms;    // forms/: per-page form state
};

namespace fpdf {

// A registered page that the caller has not closed.
bool page_valid(FPDF_PAGE page) noexcept;

void page_retain(fpdf_page *page) noexcept;
void page_release(fpdf_page *page) noexcept;

// The MuPDF page for this record, loaded when missing or stale. Raises.
pdf_page *page_mupdf(fz_context *ctx, fpdf_page *page);
// Drops the cached MuPDF page (never raises).
void page_drop_mupdf(fz_context *ctx, fpdf_page *page) noexcept;

struct PageGeometry {
    fz_rect media;   // normalised /MediaBox, 0 0 612 792 when missing or empty
    fz_rect box;     // crop box intersected with the media box, else the media box
    int rotation;    // quarter turns clockwise, 0-3
    float width;     // displayed size: box size, exchanged for odd rotations
    float height;
};

// Computes the geometry from a page dictionary (inheritable keys followed).
// False only when the dictionary cannot be read.
bool page_geometry(fz_context *ctx, pdf_obj *page_dict, PageGeometry *out) noexcept;

// Maps the page box onto the device rectangle (start_x, start_y, size_x,
// size_y) with total rotation (geometry.rotation + rotate) mod 4. The result
// maps user space to device pixels (y down).
fz_matrix display_matrix(const PageGeometry &geometry, int start_x, int start_y, int size_x, int size_y,
                         int rotate) noexcept;

}  // namespace fpdf
