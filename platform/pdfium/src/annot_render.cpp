// Annotation drawing straight from the page's /Annots array.
//
// MuPDF's own annotation list skips links and synthesises appearances at
// draw time; here what is drawn is exactly the appearance stored in the
// file (or the one annot_appearance.cpp wrote into it).

#include "annot_render.h"

#include "annot/annot_list.h"
#include "annot_appearance.h"
#include "render.h"
#include "util/fz_helpers.h"

namespace fpdf {
namespace {

constexpr int kFlagHidden = 2;
constexpr int kFlagPrint = 4;
constexpr int kFlagNoView = 32;

bool annot_is_drawn(fz_context* ctx, pdf_document* doc, pdf_obj* annot, bool printing) {
    if (!pdf_is_dict(ctx, annot)) return false;
    pdf_obj* st = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, st, PDF_NAME(Widget)) || pdf_name_eq(ctx, st, PDF_NAME(Popup))) return false;
    int flags = pdf_dict_get_int(ctx, annot, PDF_NAME(F));
    if (flags & kFlagHidden) return false;
    if (printing ? !(flags & kFlagPrint) : (flags & kFlagNoView)) return false;
    pdf_obj* oc = pdf_dict_get(ctx, annot, PDF_NAME(OC));
    if (oc && pdf_is_ocg_hidden(ctx, doc, nullptr, printing ? "Print" : "View", oc)) return false;
    return true;
}

// Draws one annotation of the page's list when the rules say it is shown.
// One broken annotation must not hide the others: errors stop here.
void draw_annotation(fz_context* ctx, pdf_document* doc, pdf_obj* annot, fz_device* dev, fz_matrix ctm,
                     int flags) noexcept {
    if (!annot) return;
    bool printing = (flags & FPDF_PRINTING) != 0;
    fz_try(ctx) {
        if (annot_is_drawn(ctx, doc, annot, printing)) {
            // Normally done by generate_missing_appearances before this
            // pass; repeated here so a direct caller gets the same result.
            if (!pdf_dict_get(ctx, annot, PDF_NAME(AP))) annot_generate_missing_appearance(ctx, doc, annot);
            pdf_obj* ap = annot_normal_appearance(ctx, annot);
            fz_rect rect;
            if (ap && read_rect(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Rect)), &rect))
                draw_appearance_stream(ctx, doc, ap, rect, dev, ctm, render_usage(flags));
        }
    }
    fz_catch(ctx) {
    }
}

}  // namespace

pdf_obj* annot_appearance_for_mode(fz_context* ctx, pdf_obj* annot, int mode) {
    pdf_obj* key = mode == 1 ? PDF_NAME(R) : (mode == 2 ? PDF_NAME(D) : PDF_NAME(N));
    pdf_obj* entry = pdf_dict_get(ctx, pdf_dict_get(ctx, annot, PDF_NAME(AP)), key);
    if (pdf_is_stream(ctx, entry)) return entry;
    if (pdf_is_dict(ctx, entry)) {
        pdf_obj* state = pdf_dict_get(ctx, entry, pdf_dict_get(ctx, annot, PDF_NAME(AS)));
        if (pdf_is_stream(ctx, state)) return state;
    }
    return nullptr;
}

pdf_obj* annot_normal_appearance(fz_context* ctx, pdf_obj* annot) {
    return annot_appearance_for_mode(ctx, annot, 0);
}

void draw_appearance_stream(fz_context* ctx, pdf_document* doc, pdf_obj* stream, fz_rect rect, fz_device* dev,
                            fz_matrix ctm, const char* usage) {
    fz_rect bbox = pdf_dict_get_rect(ctx, stream, PDF_NAME(BBox));
    fz_matrix form_matrix = pdf_dict_get_matrix(ctx, stream, PDF_NAME(Matrix));
    fz_rect a = fz_transform_rect(bbox, form_matrix);
    if (fz_is_empty_rect(a) || fz_is_empty_rect(rect)) return;

    // Map the transformed box A onto /Rect.
    fz_matrix a_to_rect = fz_make_matrix((rect.x1 - rect.x0) / (a.x1 - a.x0), 0, 0,
                                         (rect.y1 - rect.y0) / (a.y1 - a.y0), 0, 0);
    a_to_rect.e = rect.x0 - a.x0 * a_to_rect.a;
    a_to_rect.f = rect.y0 - a.y0 * a_to_rect.d;
    fz_matrix total = fz_concat(fz_concat(form_matrix, a_to_rect), ctm);

    fz_path* clip = nullptr;
    pdf_processor* proc = nullptr;
    int clipped = 0;
    fz_var(clip);
    fz_var(proc);
    fz_var(clipped);
    fz_try(ctx) {
        clip = fz_new_path(ctx);
        fz_rectto(ctx, clip, rect.x0, rect.y0, rect.x1, rect.y1);
        fz_clip_path(ctx, dev, clip, 0, ctm, fz_transform_rect(rect, ctm));
        clipped = 1;
        proc = pdf_new_run_processor(ctx, dev, total, usage, nullptr, nullptr, nullptr);
        // This MuPDF takes the resources before the content stream.
        pdf_process_contents(ctx, proc, doc, pdf_dict_get(ctx, stream, PDF_NAME(Resources)), stream, nullptr);
        pdf_close_processor(ctx, proc);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, proc);
        if (clipped) fz_pop_clip(ctx, dev);
        fz_drop_path(ctx, clip);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

int page_annot_count(fz_context* ctx, pdf_obj* page_dict) noexcept {
    volatile int count = 0;
    fz_try(ctx) count = pdf_array_len(ctx, pdf_dict_get(ctx, page_dict, PDF_NAME(Annots)));
    fz_catch(ctx) count = 0;
    return count;
}

pdf_obj* page_annot_at(fz_context* ctx, pdf_obj* page_dict, int i) noexcept {
    pdf_obj* volatile annot = nullptr;
    fz_try(ctx) annot = pdf_resolve_indirect(ctx, pdf_array_get(ctx, pdf_dict_get(ctx, page_dict, PDF_NAME(Annots)), i));
    fz_catch(ctx) annot = nullptr;
    return annot;
}

void render_annotations(fz_context* ctx, fpdf_page* page, fz_device* dev, fz_matrix user_to_device, int flags) {
    int count = page_annot_count(ctx, page->dict);
    for (int i = 0; i < count; ++i)
        draw_annotation(ctx, page->doc->pdf, page_annot_at(ctx, page->dict, i), dev, user_to_device, flags);
}

}  // namespace fpdf
