// FPDFPage_*Annot* and FPDFAnnot_*: annotations as plain dictionaries.
//
// All work is done on the page's /Annots array and the annotation
// dictionaries with pdf_dict_* calls. MuPDF's annotation list and its
// pdf_set_annot_* setters are never used: the list skips links (so indices
// would shift) and the setters schedule MuPDF's own appearance synthesis,
// which would replace appearance streams the program wrote.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "annot/annot_list.h"
#include "annot_render.h"
#include "objects/objects_internal.h"
#include "util/fz_helpers.h"
#include "util/text.h"

namespace {

using fpdf::ApiLock;

// The context when the handle is usable, else null.
fz_context *usable(FPDF_ANNOTATION annot) {
    fz_context *ctx = fpdf::ctx();
    return ctx && fpdf::annot_valid(annot) ? ctx : nullptr;
}

fz_context *usable(FPDF_PAGE page) {
    fz_context *ctx = fpdf::ctx();
    return ctx && fpdf::page_valid(page) ? ctx : nullptr;
}

bool finite(float v) { return std::isfinite(v); }

unsigned to_byte(float v) {
    if (!std::isfinite(v) || v <= 0) return 0;
    if (v >= 1) return 255;
    return static_cast<unsigned>(std::lround(v * 255));
}

// Subtypes that FPDFPage_CreateAnnot makes; the others the program creates
// as placeholders and patches itself.
bool creatable(int subtype) {
    switch (subtype) {
        case FPDF_ANNOT_TEXT:
        case FPDF_ANNOT_LINK:
        case FPDF_ANNOT_FREETEXT:
        case FPDF_ANNOT_SQUARE:
        case FPDF_ANNOT_CIRCLE:
        case FPDF_ANNOT_HIGHLIGHT:
        case FPDF_ANNOT_UNDERLINE:
        case FPDF_ANNOT_SQUIGGLY:
        case FPDF_ANNOT_STRIKEOUT:
        case FPDF_ANNOT_STAMP:
        case FPDF_ANNOT_INK:
        case FPDF_ANNOT_POPUP:
        case FPDF_ANNOT_FILEATTACHMENT:
        case FPDF_ANNOT_REDACT: return true;
        default: return false;
    }
}

// An indirect reference to the page dictionary, for /P. Raises.
pdf_obj *page_reference(fz_context *ctx, pdf_document *doc, pdf_obj *page_dict) {
    if (pdf_is_indirect(ctx, page_dict)) return pdf_keep_obj(ctx, page_dict);
    int num = pdf_obj_parent_num(ctx, page_dict);
    return num > 0 ? pdf_new_indirect(ctx, doc, num, 0) : nullptr;
}

pdf_obj *ap_key(int mode) {
    switch (mode) {
        case FPDF_ANNOT_APPEARANCEMODE_NORMAL: return PDF_NAME(N);
        case FPDF_ANNOT_APPEARANCEMODE_ROLLOVER: return PDF_NAME(R);
        case FPDF_ANNOT_APPEARANCEMODE_DOWN: return PDF_NAME(D);
        default: return nullptr;
    }
}

// Copies `count` points from a flat number array starting at element `first`.
void read_points(fz_context *ctx, pdf_obj *arr, int first, unsigned long count, FS_POINTF *out) {
    for (unsigned long i = 0; i < count; ++i) {
        out[i].x = pdf_array_get_real(ctx, arr, first + static_cast<int>(2 * i));
        out[i].y = pdf_array_get_real(ctx, arr, first + static_cast<int>(2 * i + 1));
    }
}

bool quad_finite(const FS_QUADPOINTSF *q) {
    const float v[8] = {q->x1, q->y1, q->x2, q->y2, q->x3, q->y3, q->x4, q->y4};
    for (float f : v)
        if (!finite(f)) return false;
    return true;
}

// Writes the 8 numbers of a quadrilateral at `first` (replacing) or at the
// end (first < 0). Raises.
void write_quad(fz_context *ctx, pdf_obj *arr, int first, const FS_QUADPOINTSF *q) {
    const float v[8] = {q->x1, q->y1, q->x2, q->y2, q->x3, q->y3, q->x4, q->y4};
    for (int i = 0; i < 8; ++i) {
        if (first < 0)
            pdf_array_push_real(ctx, arr, v[i]);
        else
            pdf_array_put_drop(ctx, arr, first + i, pdf_new_real(ctx, v[i]));
    }
}

bool has_normal_appearance(fz_context *ctx, pdf_obj *dict) {
    return pdf_dict_get(ctx, pdf_dict_get(ctx, dict, PDF_NAME(AP)), PDF_NAME(N)) != nullptr;
}

pdf_obj *normal_appearance(fz_context *ctx, pdf_obj *dict) noexcept {
    pdf_obj *volatile ap = nullptr;
    fz_try(ctx) ap = fpdf::annot_normal_appearance(ctx, dict);
    fz_catch(ctx) ap = nullptr;
    return ap;
}

// The annotation's object list, recorded from its normal appearance on first
// use. Null on out of memory.
fpdf::ObjectTree *annot_objects(fz_context *ctx, fpdf_annotation *annot) {
    auto *tree = dynamic_cast<fpdf::ObjectTree *>(annot->objects.get());
    if (!tree) {
        try {
            annot->objects = std::make_unique<fpdf::ObjectTree>();
        } catch (...) {
            return nullptr;
        }
        tree = static_cast<fpdf::ObjectTree *>(annot->objects.get());
    }
    if (!tree->recorded) {
        pdf_obj *ap = normal_appearance(ctx, annot->dict);
        if (ap && !fpdf::record_appearance(ctx, annot->page->doc, ap, tree->objects)) tree->failed = true;
        tree->recorded = true;
    }
    return tree;
}

}  // namespace

extern "C" {

FPDF_EXPORT int FPDFPage_GetAnnotIndex(FPDF_PAGE page, FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(page);
    if (!ctx || !usable(annot)) return -1;
    volatile int found = -1;
    fz_try(ctx) {
        pdf_obj *target = pdf_resolve_indirect(ctx, annot->dict);
        pdf_obj *annots = pdf_dict_get(ctx, page->dict, PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n && found < 0; ++i)
            if (pdf_resolve_indirect(ctx, pdf_array_get(ctx, annots, i)) == target) found = i;
    }
    fz_catch(ctx) found = -1;
    return found;
}

FPDF_EXPORT FPDF_ANNOTATION FPDFPage_CreateAnnot(FPDF_PAGE page, int subtype) {
    ApiLock lock;
    fz_context *ctx = usable(page);
    const char *name = fpdf::annot_subtype_name(subtype);
    if (!ctx || !name || !creatable(subtype)) return nullptr;
    pdf_document *doc = page->doc->pdf;
    pdf_obj *dict = nullptr;
    pdf_obj *ref = nullptr;
    pdf_obj *pref = nullptr;
    fz_var(dict);
    fz_var(ref);
    fz_var(pref);
    fz_try(ctx) {
        dict = pdf_new_dict(ctx, doc, 5);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Annot));
        pdf_dict_put_name(ctx, dict, PDF_NAME(Subtype), name);
        pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), fz_make_rect(0, 0, 0, 0));
        pref = page_reference(ctx, doc, page->dict);
        if (pref) pdf_dict_put(ctx, dict, PDF_NAME(P), pref);
        ref = pdf_add_object(ctx, doc, dict);
        pdf_obj *annots = pdf_dict_get(ctx, page->dict, PDF_NAME(Annots));
        if (!pdf_is_array(ctx, annots)) annots = pdf_dict_put_array(ctx, page->dict, PDF_NAME(Annots), 1);
        pdf_array_push(ctx, annots, ref);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
        pdf_drop_obj(ctx, pref);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, ref);
        return nullptr;
    }
    fpdf_annotation *handle = fpdf::annot_new(page, ref);
    pdf_drop_obj(ctx, ref);
    return handle;
}

FPDF_EXPORT FPDF_BOOL FPDFPage_RemoveAnnot(FPDF_PAGE page, int index) {
    ApiLock lock;
    fz_context *ctx = usable(page);
    if (!ctx || index < 0) return 0;
    volatile int ok = 0;
    volatile bool widget = false;
    fz_try(ctx) {
        pdf_obj *annots = pdf_dict_get(ctx, page->dict, PDF_NAME(Annots));
        if (index < pdf_array_len(ctx, annots)) {
            pdf_obj *st = pdf_dict_get(ctx, pdf_array_get(ctx, annots, index), PDF_NAME(Subtype));
            widget = pdf_name_eq(ctx, st, PDF_NAME(Widget));
            pdf_array_delete(ctx, annots, index);
            ok = 1;
        }
    }
    fz_catch(ctx) ok = 0;
    // MuPDF's page keeps its own widget list (used for form drawing and
    // commits); reload it so a removed widget is gone there too.
    if (ok && widget) fpdf::page_drop_mupdf(ctx, page);
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetRect(FPDF_ANNOTATION annot, FS_RECTF *rect) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !rect) return 0;
    fz_rect r;
    if (!fpdf::read_rect(ctx, pdf_dict_get(ctx, annot->dict, PDF_NAME(Rect)), &r)) return 0;
    rect->left = r.x0;
    rect->bottom = r.y0;
    rect->right = r.x1;
    rect->top = r.y1;
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetRect(FPDF_ANNOTATION annot, const FS_RECTF *rect) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !rect) return 0;
    if (!finite(rect->left) || !finite(rect->right) || !finite(rect->top) || !finite(rect->bottom)) return 0;
    fz_rect r = fz_make_rect(std::fmin(rect->left, rect->right), std::fmin(rect->bottom, rect->top),
                             std::fmax(rect->left, rect->right), std::fmax(rect->bottom, rect->top));
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_dict_put_rect(ctx, annot->dict, PDF_NAME(Rect), r);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT int FPDFAnnot_GetFlags(FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx) return 0;
    return fpdf::dict_int(ctx, annot->dict, "F", 0);
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetFlags(FPDF_ANNOTATION annot, int flags) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_dict_put_int(ctx, annot->dict, PDF_NAME(F), flags);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_HasKey(FPDF_ANNOTATION annot, const char *key) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !key) return 0;
    volatile int has = 0;
    fz_try(ctx) has = pdf_dict_gets(ctx, annot->dict, key) != nullptr;
    fz_catch(ctx) has = 0;
    return has;
}

FPDF_EXPORT int FPDFAnnot_GetValueType(FPDF_ANNOTATION annot, const char *key) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !key) return FPDF_OBJECT_UNKNOWN;
    volatile int type = FPDF_OBJECT_UNKNOWN;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_gets(ctx, annot->dict, key);
        if (!v)
            type = FPDF_OBJECT_UNKNOWN;
        else if (pdf_is_bool(ctx, v))
            type = FPDF_OBJECT_BOOLEAN;
        else if (pdf_is_number(ctx, v))
            type = FPDF_OBJECT_NUMBER;
        else if (pdf_is_string(ctx, v))
            type = FPDF_OBJECT_STRING;
        else if (pdf_is_name(ctx, v))
            type = FPDF_OBJECT_NAME;
        else if (pdf_is_array(ctx, v))
            type = FPDF_OBJECT_ARRAY;
        else if (pdf_is_stream(ctx, v))
            type = FPDF_OBJECT_STREAM;
        else if (pdf_is_dict(ctx, v))
            type = FPDF_OBJECT_DICTIONARY;
        else if (pdf_is_null(ctx, v))
            type = FPDF_OBJECT_NULLOBJ;
    }
    fz_catch(ctx) type = FPDF_OBJECT_UNKNOWN;
    return type;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetStringValue(FPDF_ANNOTATION annot, const char *key, FPDF_WCHAR *buffer,
                                                   unsigned long buflen) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !key) return 0;
    pdf_obj *volatile v = nullptr;
    fz_try(ctx) v = pdf_dict_gets(ctx, annot->dict, key);
    fz_catch(ctx) v = nullptr;
    return fpdf::copy_utf16(fpdf::pdf_obj_text(ctx, v), buffer, buflen);
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetStringValue(FPDF_ANNOTATION annot, const char *key, FPDF_WIDESTRING value) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !key || !*key) return 0;
    std::string bytes;
    try {
        bytes = fpdf::encode_pdf_text(fpdf::from_widestring(value));
    } catch (...) {
        return 0;
    }
    const char *data = bytes.data();
    size_t size = bytes.size();
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_dict_puts_drop(ctx, annot->dict, key, pdf_new_string(ctx, data, size));
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetNumberValue(FPDF_ANNOTATION annot, const char *key, float *value) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !key || !value) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_gets(ctx, annot->dict, key);
        if (pdf_is_number(ctx, v)) {
            *value = pdf_to_real(ctx, v);
            ok = 1;
        }
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetColor(FPDF_ANNOTATION annot, int type, unsigned int *R, unsigned int *G,
                                         unsigned int *B, unsigned int *A) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !R || !G || !B || !A) return 0;
    if (type != FPDFANNOT_COLORTYPE_Color && type != FPDFANNOT_COLORTYPE_InteriorColor) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *d = annot->dict;
        // The program reads the colour from the appearance when one exists.
        if (!has_normal_appearance(ctx, d)) {
            pdf_obj *arr = pdf_dict_get(ctx, d, type == FPDFANNOT_COLORTYPE_Color ? PDF_NAME(C) : PDF_NAME(IC));
            float c[4] = {0, 0, 0, 0};
            float rgb[3] = {0, 0, 0};
            int n = pdf_array_len(ctx, arr);
            for (int i = 0; i < n && i < 4; ++i) c[i] = pdf_array_get_real(ctx, arr, i);
            ok = 1;
            if (!arr) {
                if (pdf_name_eq(ctx, pdf_dict_get(ctx, d, PDF_NAME(Subtype)), PDF_NAME(Highlight))) {
                    rgb[0] = rgb[1] = 1;
                }
            } else if (n == 1) {
                rgb[0] = rgb[1] = rgb[2] = c[0];
            } else if (n == 3) {
                rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
            } else if (n == 4) {
                for (int i = 0; i < 3; ++i) rgb[i] = (1 - std::fmin(1.0f, c[i])) * (1 - std::fmin(1.0f, c[3]));
            } else {
                ok = 0;
            }
            if (ok) {
                pdf_obj *ca = pdf_dict_get(ctx, d, PDF_NAME(CA));
                *R = to_byte(rgb[0]);
                *G = to_byte(rgb[1]);
                *B = to_byte(rgb[2]);
                *A = pdf_is_number(ctx, ca) ? to_byte(pdf_to_real(ctx, ca)) : 255;
            }
        }
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetColor(FPDF_ANNOTATION annot, int type, unsigned int R, unsigned int G,
                                         unsigned int B, unsigned int A) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || R > 255 || G > 255 || B > 255 || A > 255) return 0;
    if (type != FPDFANNOT_COLORTYPE_Color && type != FPDFANNOT_COLORTYPE_InteriorColor) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *d = annot->dict;
        if (!has_normal_appearance(ctx, d)) {
            pdf_obj *arr = pdf_dict_put_array(ctx, d, type == FPDFANNOT_COLORTYPE_Color ? PDF_NAME(C) : PDF_NAME(IC), 3);
            pdf_array_push_real(ctx, arr, R / 255.0);
            pdf_array_push_real(ctx, arr, G / 255.0);
            pdf_array_push_real(ctx, arr, B / 255.0);
            pdf_dict_put_real(ctx, d, PDF_NAME(CA), A / 255.0);
            ok = 1;
        }
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetBorder(FPDF_ANNOTATION annot, float *horizontal_radius,
                                          float *vertical_radius, float *border_width) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !horizontal_radius || !vertical_radius || !border_width) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *b = pdf_dict_get(ctx, annot->dict, PDF_NAME(Border));
        if (pdf_array_len(ctx, b) >= 3 && pdf_is_number(ctx, pdf_array_get(ctx, b, 0)) &&
            pdf_is_number(ctx, pdf_array_get(ctx, b, 1)) && pdf_is_number(ctx, pdf_array_get(ctx, b, 2))) {
            *horizontal_radius = pdf_array_get_real(ctx, b, 0);
            *vertical_radius = pdf_array_get_real(ctx, b, 1);
            *border_width = pdf_array_get_real(ctx, b, 2);
            ok = 1;
        }
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetBorder(FPDF_ANNOTATION annot, float horizontal_radius, float vertical_radius,
                                          float border_width) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !finite(horizontal_radius) || !finite(vertical_radius) || !finite(border_width)) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *b = pdf_dict_put_array(ctx, annot->dict, PDF_NAME(Border), 3);
        pdf_array_push_real(ctx, b, horizontal_radius);
        pdf_array_push_real(ctx, b, vertical_radius);
        pdf_array_push_real(ctx, b, border_width);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetLine(FPDF_ANNOTATION annot, FS_POINTF *start, FS_POINTF *end) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !start || !end) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *l = pdf_dict_get(ctx, annot->dict, PDF_NAME(L));
        if (pdf_array_len(ctx, l) >= 4) {
            start->x = pdf_array_get_real(ctx, l, 0);
            start->y = pdf_array_get_real(ctx, l, 1);
            end->x = pdf_array_get_real(ctx, l, 2);
            end->y = pdf_array_get_real(ctx, l, 3);
            ok = 1;
        }
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetVertices(FPDF_ANNOTATION annot, FS_POINTF *buffer, unsigned long length) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx) return 0;
    volatile unsigned long count = 0;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_get(ctx, annot->dict, PDF_NAME(Vertices));
        count = static_cast<unsigned long>(pdf_array_len(ctx, v) / 2);
        if (buffer && length >= count) read_points(ctx, v, 0, count, buffer);
    }
    fz_catch(ctx) count = 0;
    return count;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetInkListCount(FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx) return 0;
    volatile unsigned long count = 0;
    fz_try(ctx) count = static_cast<unsigned long>(pdf_array_len(ctx, pdf_dict_get(ctx, annot->dict, PDF_NAME(InkList))));
    fz_catch(ctx) count = 0;
    return count;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetInkListPath(FPDF_ANNOTATION annot, unsigned long path_index,
                                                   FS_POINTF *buffer, unsigned long length) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx) return 0;
    volatile unsigned long count = 0;
    fz_try(ctx) {
        pdf_obj *list = pdf_dict_get(ctx, annot->dict, PDF_NAME(InkList));
        if (path_index < static_cast<unsigned long>(pdf_array_len(ctx, list))) {
            pdf_obj *stroke = pdf_array_get(ctx, list, static_cast<int>(path_index));
            count = static_cast<unsigned long>(pdf_array_len(ctx, stroke) / 2);
            if (buffer && length >= count) read_points(ctx, stroke, 0, count, buffer);
        }
    }
    fz_catch(ctx) count = 0;
    return count;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_RemoveInkList(FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_dict_del(ctx, annot->dict, PDF_NAME(InkList));
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT int FPDFAnnot_AddInkStroke(FPDF_ANNOTATION annot, const FS_POINTF *points, size_t point_count) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    // The count bound keeps the array index arithmetic in int range.
    if (!ctx || !points || point_count == 0 || point_count > (1u << 24)) return -1;
    for (size_t i = 0; i < point_count; ++i)
        if (!finite(points[i].x) || !finite(points[i].y)) return -1;
    volatile int index = -1;
    fz_try(ctx) {
        pdf_obj *d = annot->dict;
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, d, PDF_NAME(Subtype)), PDF_NAME(Ink))) {
            pdf_obj *list = pdf_dict_get(ctx, d, PDF_NAME(InkList));
            if (!pdf_is_array(ctx, list)) list = pdf_dict_put_array(ctx, d, PDF_NAME(InkList), 1);
            pdf_obj *stroke = pdf_array_push_array(ctx, list, static_cast<int>(2 * point_count));
            for (size_t i = 0; i < point_count; ++i) {
                pdf_array_push_real(ctx, stroke, points[i].x);
                pdf_array_push_real(ctx, stroke, points[i].y);
            }
            index = pdf_array_len(ctx, list) - 1;
        }
    }
    fz_catch(ctx) index = -1;
    return index;
}

FPDF_EXPORT size_t FPDFAnnot_CountAttachmentPoints(FPDF_ANNOTATION annot) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx) return 0;
    volatile size_t count = 0;
    fz_try(ctx) count = static_cast<size_t>(pdf_array_len(ctx, pdf_dict_get(ctx, annot->dict, PDF_NAME(QuadPoints))) / 8);
    fz_catch(ctx) count = 0;
    return count;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_GetAttachmentPoints(FPDF_ANNOTATION annot, size_t quad_index,
                                                    FS_QUADPOINTSF *quad_points) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !quad_points) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *qp = pdf_dict_get(ctx, annot->dict, PDF_NAME(QuadPoints));
        if (quad_index < static_cast<size_t>(pdf_array_len(ctx, qp) / 8)) {
            FS_POINTF p[4];
            read_points(ctx, qp, static_cast<int>(quad_index * 8), 4, p);
            *quad_points = FS_QUADPOINTSF{p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y};
            ok = 1;
        }
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetAttachmentPoints(FPDF_ANNOTATION annot, size_t quad_index,
                                                    const FS_QUADPOINTSF *quad_points) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !quad_points || !quad_finite(quad_points)) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *qp = pdf_dict_get(ctx, annot->dict, PDF_NAME(QuadPoints));
        if (quad_index < static_cast<size_t>(pdf_array_len(ctx, qp) / 8)) {
            write_quad(ctx, qp, static_cast<int>(quad_index * 8), quad_points);
            ok = 1;
        }
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_AppendAttachmentPoints(FPDF_ANNOTATION annot, const FS_QUADPOINTSF *quad_points) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !quad_points || !quad_finite(quad_points)) return 0;
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *qp = pdf_dict_get(ctx, annot->dict, PDF_NAME(QuadPoints));
        if (!pdf_is_array(ctx, qp)) qp = pdf_dict_put_array(ctx, annot->dict, PDF_NAME(QuadPoints), 8);
        write_quad(ctx, qp, -1, quad_points);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok;
}

FPDF_EXPORT unsigned long FPDFAnnot_GetAP(FPDF_ANNOTATION annot, int appearance_mode, FPDF_WCHAR *buffer,
                                          unsigned long buflen) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !ap_key(appearance_mode)) return 0;
    fz_buffer *content = nullptr;
    fz_var(content);
    fz_try(ctx) {
        pdf_obj *stream = fpdf::annot_appearance_for_mode(ctx, annot->dict, appearance_mode);
        if (stream) content = pdf_load_stream(ctx, stream);
    }
    fz_catch(ctx) content = nullptr;

    std::u16string text;
    try {
        if (content) {
            unsigned char *data = nullptr;
            size_t size = fz_buffer_storage(ctx, content, &data);
            text.reserve(size);
            for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));  // Latin-1
        }
    } catch (...) {
        fz_drop_buffer(ctx, content);
        return 0;
    }
    fz_drop_buffer(ctx, content);
    return fpdf::copy_utf16(text, buffer, buflen);
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_SetAP(FPDF_ANNOTATION annot, int appearance_mode, FPDF_WIDESTRING value) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    pdf_obj *key = ap_key(appearance_mode);
    if (!ctx || !key) return 0;
    std::string bytes;
    try {
        // Content streams are bytes; the program's appearances are ASCII.
        for (const FPDF_WCHAR *p = value; p && *p; ++p) bytes.push_back(*p < 256 ? static_cast<char>(*p) : '?');
    } catch (...) {
        return 0;
    }
    const unsigned char *volatile data = reinterpret_cast<const unsigned char *>(bytes.data());
    volatile size_t size = bytes.size();
    pdf_document *doc = annot->page->doc->pdf;
    pdf_obj *d = annot->dict;
    fz_buffer *buf = nullptr;
    pdf_obj *form = nullptr;
    pdf_obj *stream = nullptr;
    fz_var(buf);
    fz_var(form);
    fz_var(stream);
    volatile int ok = 0;
    fz_try(ctx) {
        if (!value) {
            pdf_obj *ap = pdf_dict_get(ctx, d, PDF_NAME(AP));
            if (pdf_is_dict(ctx, ap)) {
                pdf_dict_del(ctx, ap, key);
                if (pdf_dict_len(ctx, ap) == 0) pdf_dict_del(ctx, d, PDF_NAME(AP));
            }
            ok = 1;
        } else {
            fz_rect rect = fz_make_rect(0, 0, 0, 0);
            fpdf::read_rect(ctx, pdf_dict_get(ctx, d, PDF_NAME(Rect)), &rect);
            buf = fz_new_buffer_from_copied_data(ctx, data, size);
            form = pdf_new_dict(ctx, doc, 5);
            pdf_dict_put(ctx, form, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, form, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, form, PDF_NAME(BBox), rect);
            // Translucent appearances written by the program start with "/GS gs".
            pdf_obj *ca = pdf_dict_get(ctx, d, PDF_NAME(CA));
            if (pdf_is_number(ctx, ca) && pdf_to_real(ctx, ca) < 1) {
                float alpha = std::fmax(0.0f, pdf_to_real(ctx, ca));
                pdf_obj *res = pdf_dict_put_dict(ctx, form, PDF_NAME(Resources), 1);
                pdf_obj *gs = pdf_new_dict(ctx, doc, 2);
                pdf_dict_puts_drop(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1), "GS", gs);
                pdf_dict_put_real(ctx, gs, PDF_NAME(CA), alpha);
                pdf_dict_put_real(ctx, gs, PDF_NAME(ca), alpha);
            }
            stream = pdf_add_stream(ctx, doc, buf, form, 0);
            pdf_obj *ap = pdf_dict_get(ctx, d, PDF_NAME(AP));
            if (!pdf_is_dict(ctx, ap)) ap = pdf_dict_put_dict(ctx, d, PDF_NAME(AP), 1);
            pdf_dict_put(ctx, ap, key, stream);
            ok = 1;
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, stream);
        pdf_drop_obj(ctx, form);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) ok = 0;
    // Objects recorded from the old normal appearance no longer describe it.
    auto *tree = dynamic_cast<fpdf::ObjectTree *>(annot->objects.get());
    if (ok && appearance_mode == FPDF_ANNOT_APPEARANCEMODE_NORMAL && tree) {
        tree->objects.clear();
        tree->recorded = false;
        tree->failed = false;
    }
    return ok;
}

FPDF_EXPORT FPDF_ANNOTATION FPDFAnnot_GetLinkedAnnot(FPDF_ANNOTATION annot, const char *key) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || !key) return nullptr;
    pdf_obj *volatile linked = nullptr;
    fz_try(ctx) {
        pdf_obj *v = pdf_dict_gets(ctx, annot->dict, key);
        if (pdf_is_dict(ctx, v)) linked = v;
    }
    fz_catch(ctx) linked = nullptr;
    return linked ? fpdf::annot_new(annot->page, linked) : nullptr;
}

FPDF_EXPORT FPDF_PAGEOBJECT FPDFAnnot_GetObject(FPDF_ANNOTATION annot, int index) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    if (!ctx || index < 0) return nullptr;
    fpdf::ObjectTree *tree = annot_objects(ctx, annot);
    if (!tree || static_cast<size_t>(index) >= tree->objects.size()) return nullptr;
    return tree->objects[static_cast<size_t>(index)].get();
}

FPDF_EXPORT FPDF_BOOL FPDFAnnot_AppendObject(FPDF_ANNOTATION annot, FPDF_PAGEOBJECT object) {
    ApiLock lock;
    fz_context *ctx = usable(annot);
    fpdf_pageobject *obj = fpdf::object_from_handle(object);
    if (!ctx || !obj || !obj->detached) return 0;
    if (obj->type != fpdf::kObjPath && obj->type != fpdf::kObjImage) return 0;
    fpdf::ObjectTree *tree = annot_objects(ctx, annot);
    if (!tree) return 0;
    try {
        tree->objects.reserve(tree->objects.size() + 1);
    } catch (...) {
        return 0;
    }

    pdf_document *doc = annot->page->doc->pdf;
    pdf_obj *d = annot->dict;
    fz_buffer *content = nullptr;
    pdf_obj *form = nullptr;
    fz_var(content);
    fz_var(form);
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj *subtype = pdf_dict_get(ctx, d, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Ink)) || pdf_name_eq(ctx, subtype, PDF_NAME(Stamp))) {
            pdf_obj *ap = fpdf::annot_normal_appearance(ctx, d);
            if (!ap) {
                // A new appearance in page space: /BBox = /Rect, no /Matrix.
                fz_rect rect = fz_make_rect(0, 0, 0, 0);
                fpdf::read_rect(ctx, pdf_dict_get(ctx, d, PDF_NAME(Rect)), &rect);
                form = pdf_new_dict(ctx, doc, 5);
                pdf_dict_put(ctx, form, PDF_NAME(Type), PDF_NAME(XObject));
                pdf_dict_put(ctx, form, PDF_NAME(Subtype), PDF_NAME(Form));
                pdf_dict_put_rect(ctx, form, PDF_NAME(BBox), rect);
                pdf_dict_put_dict(ctx, form, PDF_NAME(Resources), 2);
                content = fz_new_buffer(ctx, 256);
                ap = pdf_add_stream(ctx, doc, content, form, 0);
                pdf_drop_obj(ctx, form);
                form = ap;  // dropped below; /AP keeps its own reference
                pdf_obj *apd = pdf_dict_get(ctx, d, PDF_NAME(AP));
                if (!pdf_is_dict(ctx, apd)) apd = pdf_dict_put_dict(ctx, d, PDF_NAME(AP), 1);
                pdf_dict_put(ctx, apd, PDF_NAME(N), ap);
            } else {
                content = pdf_load_stream(ctx, ap);
            }
            pdf_obj *res = pdf_dict_get(ctx, ap, PDF_NAME(Resources));
            if (!pdf_is_dict(ctx, res)) res = pdf_dict_put_dict(ctx, ap, PDF_NAME(Resources), 2);
            unsigned char *data = nullptr;
            size_t size = fz_buffer_storage(ctx, content, &data);
            if (size > 0 && data[size - 1] != '\n') fz_append_byte(ctx, content, '\n');
            if (fpdf::serialise_new_object(ctx, doc, *obj, content, res)) {
                pdf_update_stream(ctx, doc, ap, content, 0);
                ok = 1;
            }
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, form);
        fz_drop_buffer(ctx, content);
    }
    fz_catch(ctx) ok = 0;
    if (!ok) return 0;
    // The object now belongs to the annotation (reserved above: cannot throw).
    obj->detached = false;
    tree->objects.emplace_back(obj);
    return 1;
}

}  // extern "C"
