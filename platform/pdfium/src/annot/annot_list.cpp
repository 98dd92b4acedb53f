// The annotation list as the page renderer and form code see it: /Annots
// entries by position, links and pop-ups included.
#include "annot/annot_list.h"

#include <cstring>
#include <new>

#include "util/fz_helpers.h"

namespace {

// Index = FPDF_ANNOT_* code.
const char *const kSubtypeNames[] = {
    nullptr,       "Text",       "Link",      "FreeText",       "Line",        "Square",
    "Circle",      "Polygon",    "PolyLine",  "Highlight",      "Underline",   "Squiggly",
    "StrikeOut",   "Stamp",      "Caret",     "Ink",            "Popup",       "FileAttachment",
    "Sound",       "Movie",      "Widget",    "Screen",         "PrinterMark", "TrapNet",
    "Watermark",   "3D",         "RichMedia", "XFAWidget",      "Redact",
};
constexpr int kSubtypeCount = static_cast<int>(sizeof(kSubtypeNames) / sizeof(kSubtypeNames[0]));

// The /Annots entry at index (resolved), or null.
pdf_obj *annots_array(fz_context *ctx, fpdf_page *page) {
    pdf_obj *annots = pdf_dict_get(ctx, page->dict, PDF_NAME(Annots));
    return pdf_is_array(ctx, annots) ? annots : nullptr;
}

}  // namespace

namespace fpdf {

bool annot_valid(FPDF_ANNOTATION annot) noexcept { return is_live(annot, Kind::Annotation); }

fpdf_annotation *annot_new(fpdf_page *page, pdf_obj *dict) noexcept {
    auto *annot = new (std::nothrow) fpdf_annotation;
    if (!annot) return nullptr;
    if (!register_handle(annot, Kind::Annotation)) {
        delete annot;
        return nullptr;
    }
    annot->page = page;
    annot->dict = pdf_keep_obj(ctx(), dict);
    page_retain(page);
    return annot;
}

void annot_free(fpdf_annotation *annot) noexcept {
    if (!annot) return;
    unregister_handle(annot);
    annot->objects.reset();
    pdf_drop_obj(ctx(), annot->dict);
    fpdf_page *page = annot->page;
    delete annot;
    page_release(page);
}

int annot_subtype_code(const char *name) noexcept {
    if (!name) return FPDF_ANNOT_UNKNOWN;
    for (int i = 1; i < kSubtypeCount; ++i)
        if (std::strcmp(kSubtypeNames[i], name) == 0) return i;
    return FPDF_ANNOT_UNKNOWN;
}

const char *annot_subtype_name(int code) noexcept {
    if (code <= 0 || code >= kSubtypeCount) return nullptr;
    return kSubtypeNames[code];
}

}  // namespace fpdf

extern "C" {

FPDF_EXPORT int FPDFPage_GetAnnotCount(FPDF_PAGE page) {
    fpdf::ApiLock lock;
    fz_context *c = fpdf::ctx();
    if (!c || !fpdf::page_valid(page)) return 0;
    volatile int count = 0;
    fz_try(c) {
        pdf_obj *annots = annots_array(c, page);
        count = annots ? pdf_array_len(c, annots) : 0;
    }
    fz_catch(c) count = 0;
    return count;
}

FPDF_EXPORT FPDF_ANNOTATION FPDFPage_GetAnnot(FPDF_PAGE page, int index) {
    fpdf::ApiLock lock;
    fz_context *c = fpdf::ctx();
    if (!c || !fpdf::page_valid(page) || index < 0) return nullptr;
    pdf_obj *volatile dict = nullptr;
    fz_try(c) {
        pdf_obj *annots = annots_array(c, page);
        if (annots && index < pdf_array_len(c, annots)) {
            pdf_obj *entry = pdf_array_get(c, annots, index);
            if (pdf_is_dict(c, entry)) dict = entry;
        }
    }
    fz_catch(c) dict = nullptr;
    if (!dict) return nullptr;
    return fpdf::annot_new(page, dict);
}

FPDF_EXPORT void FPDFPage_CloseAnnot(FPDF_ANNOTATION annot) {
    fpdf::ApiLock lock;
    if (!fpdf::annot_valid(annot)) return;
    fpdf::annot_free(annot);
}

FPDF_EXPORT int FPDFAnnot_GetSubtype(FPDF_ANNOTATION annot) {
    fpdf::ApiLock lock;
    fz_context *c = fpdf::ctx();
    if (!c || !fpdf::annot_valid(annot)) return FPDF_ANNOT_UNKNOWN;
    return fpdf::annot_subtype_code(fpdf::dict_name(c, annot->dict, "Subtype"));
}

}  // extern "C"
