// The annotation record behind FPDF_ANNOTATION. An annotation is its
// dictionary; its index is its position in the page's /Annots array.
#pragma once

#include <memory>

#include "lib.h"
#include "page.h"

struct fpdf_annotation {
    fpdf_page *page = nullptr;  // holds one page reference
    pdf_obj *dict = nullptr;    // kept
    // objects/: the normal appearance's recorded objects (lazily), and
    // detached objects appended to it.
    std::unique_ptr<fpdf::Attachment> objects;
};

namespace fpdf {

bool annot_valid(FPDF_ANNOTATION annot) noexcept;

// A new registered handle for dict on page (takes a page reference and keeps
// dict). Null on out of memory. Never raises.
fpdf_annotation *annot_new(fpdf_page *page, pdf_obj *dict) noexcept;
// Frees a handle (null ignored).
void annot_free(fpdf_annotation *annot) noexcept;

// FPDF_ANNOT_* code of a /Subtype name (0 for unknown or missing).
int annot_subtype_code(const char *name) noexcept;
// The /Subtype name of an FPDF_ANNOT_* code, null for 0 or out of range.
const char *annot_subtype_name(int code) noexcept;

}  // namespace fpdf
