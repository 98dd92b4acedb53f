// FPDF_PAGE: page records, boxes, rotation and sizes computed the way the
// program expects (crop box within the media box, /UserUnit ignored).
#include "page.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "util/fz_helpers.h"

namespace {

using fpdf::ctx;

void page_free(fpdf_page *page) noexcept {
    fz_context *c = ctx();
    fpdf::unregister_handle(page);
    page->forms.reset();
    page->objects.reset();
    fpdf_document *doc = page->doc;
    auto &pages = doc->pages;
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
    if (c) {
        fpdf::page_drop_mupdf(c, page);
        pdf_drop_obj(c, page->dict);
    }
    delete page;
    fpdf::doc_release(doc);
}

bool rect_is_empty(const fz_rect &r) { return !(r.x1 > r.x0 && r.y1 > r.y0); }

}  // namespace

namespace fpdf {

bool page_valid(FPDF_PAGE page) noexcept { return is_live(page, Kind::Page) && !page->closed; }

void page_retain(fpdf_page *page) noexcept { ++page->refs; }

void page_release(fpdf_page *page) noexcept {
    if (--page->refs <= 0) page_free(page);
}

pdf_page *page_mupdf(fz_context *ctx, fpdf_page *page) {
    if (page->mu && page->mu_generation == page->doc->generation) return page->mu;
    page_drop_mupdf(ctx, page);
    int number = pdf_lookup_page_number(ctx, page->doc->pdf, page->dict);
    if (number < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "page is no longer in the page tree");
    page->mu = pdf_load_page(ctx, page->doc->pdf, number);
    page->mu_generation = page->doc->generation;
    return page->mu;
}

void page_drop_mupdf(fz_context *ctx, fpdf_page *page) noexcept {
    if (page->mu) fz_drop_page(ctx, &page->mu->super);
    page->mu = nullptr;
}

bool page_geometry(fz_context *ctx, pdf_obj *page_dict, PageGeometry *out) noexcept {
    volatile bool ok = false;
    pdf_obj *volatile media_obj = nullptr;
    pdf_obj *volatile crop_obj = nullptr;
    volatile int rotate = 0;
    fz_try(ctx) {
        if (pdf_is_dict(ctx, page_dict)) {
            media_obj = pdf_dict_get_inheritable(ctx, page_dict, PDF_NAME(MediaBox));
            crop_obj = pdf_dict_get_inheritable(ctx, page_dict, PDF_NAME(CropBox));
            pdf_obj *r = pdf_dict_get_inheritable(ctx, page_dict, PDF_NAME(Rotate));
            if (pdf_is_number(ctx, r)) rotate = pdf_to_int(ctx, r);
            ok = true;
        }
    }
    fz_catch(ctx) ok = false;
    if (!ok) return false;

    PageGeometry g;
    if (!read_rect(ctx, media_obj, &g.media) || rect_is_empty(g.media)) g.media = fz_make_rect(0, 0, 612, 792);
    fz_rect crop;
    g.box = g.media;
    if (read_rect(ctx, crop_obj, &crop) && !rect_is_empty(crop)) {
        fz_rect cut = fz_intersect_rect(crop, g.media);
        if (!rect_is_empty(cut)) g.box = cut;
    }
    int turns = (rotate / 90) % 4;
    if (turns < 0) turns += 4;
    g.rotation = turns;
    float w = g.box.x1 - g.box.x0;
    float h = g.box.y1 - g.box.y0;
    g.width = (turns % 2) ? h : w;
    g.height = (turns % 2) ? w : h;
    *out = g;
    return true;
}

fz_matrix display_matrix(const PageGeometry &g, int start_x, int start_y, int size_x, int size_y,
                         int rotate) noexcept {
    int t = (g.rotation + (rotate % 4 + 4) % 4) % 4;
    float bw = g.box.x1 - g.box.x0;
    float bh = g.box.y1 - g.box.y0;
    if (bw <= 0 || bh <= 0) return fz_identity;
    // Box-relative coordinates u = (x - x0) / bw, v = (y1 - y) / bh (top-left
    // origin, y down) are placed on the device rectangle per rotation.
    fz_matrix to_unit = fz_concat(fz_translate(-g.box.x0, -g.box.y1), fz_scale(1.0f / bw, -1.0f / bh));
    float sx = static_cast<float>(start_x), sy = static_cast<float>(start_y);
    float w = static_cast<float>(size_x), h = static_cast<float>(size_y);
    fz_matrix place;
    switch (t) {
        default:
        case 0: place = fz_make_matrix(w, 0, 0, h, sx, sy); break;           // (u,v) -> (sx+u w, sy+v h)
        case 1: place = fz_make_matrix(0, h, -w, 0, sx + w, sy); break;      // top-left -> top-right
        case 2: place = fz_make_matrix(-w, 0, 0, -h, sx + w, sy + h); break;  // top-left -> bottom-right
        case 3: place = fz_make_matrix(0, -h, w, 0, sx, sy + h); break;      // top-left -> bottom-left
    }
    return fz_concat(to_unit, place);
}

}  // namespace fpdf

extern "C" {

FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT doc, int index) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || index < 0) return nullptr;
    pdf_obj *volatile dict = nullptr;
    fz_try(c) {
        if (index < pdf_count_pages(c, doc->pdf)) {
            pdf_obj *found = pdf_lookup_page_obj(c, doc->pdf, index);
            if (pdf_is_dict(c, found)) dict = pdf_keep_obj(c, found);
        }
    }
    fz_catch(c) dict = nullptr;
    if (!dict) return nullptr;

    auto *page = new (std::nothrow) fpdf_page;
    bool listed = false;
    if (page) {
        try {
            doc->pages.push_back(page);
            listed = true;
        } catch (...) {
        }
    }
    if (!page || !listed || !fpdf::register_handle(page, fpdf::Kind::Page)) {
        if (listed) doc->pages.pop_back();
        delete page;
        pdf_drop_obj(c, dict);
        return nullptr;
    }
    page->doc = doc;
    page->dict = dict;
    fpdf::doc_retain(doc);
    return page;
}

FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page) {
    fpdf::ApiLock lock;
    if (!fpdf::page_valid(page)) return;
    page->closed = true;
    fpdf::page_release(page);
}

}  // extern "C"

namespace {

// Geometry of an open page; false when its dictionary cannot be read.
bool geometry_of(FPDF_PAGE page, fpdf::PageGeometry *g) noexcept {
    fz_context *c = ctx();
    return c && fpdf::page_valid(page) && fpdf::page_geometry(c, page->dict, g);
}

// Writes [left bottom right top] under key on the page dictionary itself.
void put_box(FPDF_PAGE page, pdf_obj *key, float left, float bottom, float right, float top) noexcept {
    fz_context *c = ctx();
    if (!c || !fpdf::page_valid(page)) return;
    fz_try(c) {
        pdf_obj *box = pdf_dict_put_array(c, page->dict, key, 4);
        pdf_array_push_real(c, box, left);
        pdf_array_push_real(c, box, bottom);
        pdf_array_push_real(c, box, right);
        pdf_array_push_real(c, box, top);
    }
    fz_catch(c) {}
    // MuPDF caches the page transform in its page; reload on next use.
    fpdf::page_drop_mupdf(c, page);
}

}  // namespace

extern "C" {

FPDF_EXPORT FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT doc, int index, FS_SIZEF *size) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::doc_valid(doc) || !size || index < 0) return 0;
    pdf_obj *volatile dict = nullptr;
    fz_try(c) {
        if (index < pdf_count_pages(c, doc->pdf)) {
            pdf_obj *found = pdf_lookup_page_obj(c, doc->pdf, index);
            if (pdf_is_dict(c, found)) dict = found;
        }
    }
    fz_catch(c) dict = nullptr;
    fpdf::PageGeometry g;
    if (!dict || !fpdf::page_geometry(c, dict, &g)) return 0;
    size->width = g.width;
    size->height = g.height;
    return 1;
}

FPDF_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page) {
    fpdf::ApiLock lock;
    fpdf::PageGeometry g;
    return geometry_of(page, &g) ? g.width : 0.0f;
}

FPDF_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page) {
    fpdf::ApiLock lock;
    fpdf::PageGeometry g;
    return geometry_of(page, &g) ? g.height : 0.0f;
}

FPDF_EXPORT FPDF_BOOL FPDF_GetPageBoundingBox(FPDF_PAGE page, FS_RECTF *rect) {
    fpdf::ApiLock lock;
    fpdf::PageGeometry g;
    if (!rect || !geometry_of(page, &g)) return 0;
    rect->left = g.box.x0;
    rect->bottom = g.box.y0;
    rect->right = g.box.x1;
    rect->top = g.box.y1;
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPage_GetMediaBox(FPDF_PAGE page, float *left, float *bottom, float *right,
                                           float *top) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::page_valid(page) || !left || !bottom || !right || !top) return 0;
    volatile bool ok = false;
    float v[4] = {0, 0, 0, 0};
    fz_try(c) {
        pdf_obj *box = pdf_dict_get_inheritable(c, page->dict, PDF_NAME(MediaBox));
        if (pdf_is_array(c, box) && pdf_array_len(c, box) >= 4) {
            for (int i = 0; i < 4; ++i) v[i] = pdf_array_get_real(c, box, i);
            ok = true;
        }
    }
    fz_catch(c) ok = false;
    if (!ok) return 0;
    *left = v[0];
    *bottom = v[1];
    *right = v[2];
    *top = v[3];
    return 1;
}

FPDF_EXPORT void FPDFPage_SetMediaBox(FPDF_PAGE page, float left, float bottom, float right, float top) {
    fpdf::ApiLock lock;
    put_box(page, PDF_NAME(MediaBox), left, bottom, right, top);
}

FPDF_EXPORT void FPDFPage_SetCropBox(FPDF_PAGE page, float left, float bottom, float right, float top) {
    fpdf::ApiLock lock;
    put_box(page, PDF_NAME(CropBox), left, bottom, right, top);
}

FPDF_EXPORT int FPDFPage_GetRotation(FPDF_PAGE page) {
    fpdf::ApiLock lock;
    fpdf::PageGeometry g;
    return geometry_of(page, &g) ? g.rotation : 0;
}

FPDF_EXPORT void FPDFPage_SetRotation(FPDF_PAGE page, int rotate) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::page_valid(page) || rotate < 0 || rotate > 3) return;
    fz_try(c) pdf_dict_put_int(c, page->dict, PDF_NAME(Rotate), rotate * 90);
    fz_catch(c) {}
    fpdf::page_drop_mupdf(c, page);
}

FPDF_EXPORT FPDF_BOOL FPDFPage_HasTransparency(FPDF_PAGE page) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::page_valid(page)) return 0;
    volatile int transparent = 0;
    fz_try(c) transparent = fpdf::page_mupdf(c, page)->transparency;
    fz_catch(c) transparent = 0;
    return transparent ? 1 : 0;
}

}  // extern "C"
