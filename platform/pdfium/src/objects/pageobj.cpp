// Reading the page-object tree: objects and forms, geometry, colours, line
// setters, marks and clip paths.

#include <cmath>
#include <cstring>

#include "objects/objects_internal.h"
#include "document.h"
#include "page.h"
#include "util/fz_helpers.h"
#include "util/text.h"

// ---- records -----------------------------------------------------------------------------------

fpdf_clippath::fpdf_clippath() { fpdf::register_handle(this, fpdf::Kind::ClipPath); }

fpdf_clippath::fpdf_clippath(const fpdf_clippath& other) : paths(other.paths) {
    fpdf::register_handle(this, fpdf::Kind::ClipPath);
}

fpdf_clippath::~fpdf_clippath() {
    for (auto& path : paths)
        for (auto& seg : path) fpdf::unregister_handle(&seg);
    fpdf::unregister_handle(this);
}

fpdf_pageobjectmark::fpdf_pageobjectmark() { fpdf::register_handle(this, fpdf::Kind::Mark); }

fpdf_pageobjectmark::~fpdf_pageobjectmark() {
    fpdf::unregister_handle(this);
    if (owns_params) pdf_drop_obj(fpdf::ctx(), params);
}

fpdf_font::fpdf_font() { fpdf::register_handle(this, fpdf::Kind::Font); }

fpdf_font::~fpdf_font() {
    fpdf::unregister_handle(this);
    pdf_drop_font(fpdf::ctx(), desc);
    pdf_drop_obj(fpdf::ctx(), dict);
}

fpdf_pageobject::fpdf_pageobject() { fpdf::register_handle(this, fpdf::Kind::PageObject); }

fpdf_pageobject::~fpdf_pageobject() {
    fpdf::unregister_handle(this);
    fz_context* ctx = fpdf::ctx();
    fz_drop_image(ctx, image);
    children.clear();
    if (owner) fpdf::doc_release(owner);
}

namespace fpdf {

PageObject* object_from_handle(FPDF_PAGEOBJECT handle) noexcept {
    if (!ctx() || !is_live(handle, Kind::PageObject)) return nullptr;
    return handle;
}

namespace {

bool guarded_page_content(fz_context* c, pdf_obj* page_dict, pdf_obj** resources, pdf_obj** contents) {
    int ok = 1;
    fz_try(c) {
        *resources = pdf_dict_get_inheritable(c, page_dict, PDF_NAME(Resources));
        *contents = pdf_dict_get(c, page_dict, PDF_NAME(Contents));
    }
    fz_catch(c) { ok = 0; }
    return ok != 0;
}

bool guarded_appearance(fz_context* c, pdf_obj* ap, pdf_obj** resources, fz_matrix* matrix) {
    int ok = 1;
    fz_try(c) {
        *resources = pdf_dict_get(c, ap, PDF_NAME(Resources));
        *matrix = pdf_dict_get_matrix(c, ap, PDF_NAME(Matrix));
    }
    fz_catch(c) { ok = 0; }
    return ok != 0;
}

}  // namespace

ObjectTree* page_objects(fpdf_page* page) {
    fz_context* c = ctx();
    if (!c || !page) return nullptr;
    auto* tree = dynamic_cast<ObjectTree*>(page->objects.get());
    if (tree && tree->recorded) return tree->failed ? nullptr : tree;
    if (!tree) {
        try {
            page->objects = std::make_unique<ObjectTree>();
        } catch (...) {
            return nullptr;
        }
        tree = static_cast<ObjectTree*>(page->objects.get());
    }
    tree->recorded = true;
    pdf_obj* resources = nullptr;
    pdf_obj* contents = nullptr;
    if (!guarded_page_content(c, page->dict, &resources, &contents)) {
        tree->failed = true;
        return nullptr;
    }
    if (!contents) return tree;  // a page without content has no objects
    if (!record_content(c, page->doc, resources, contents, fz_identity, tree->objects)) {
        tree->objects.clear();
        tree->failed = true;
        return nullptr;
    }
    return tree;
}

bool record_appearance(fz_context* c, fpdf_document* doc, pdf_obj* ap, ObjectList& out) {
    pdf_obj* resources = nullptr;
    fz_matrix matrix = fz_identity;
    if (!guarded_appearance(c, ap, &resources, &matrix)) return false;
    return record_content(c, doc, resources, ap, matrix, out);
}

}  // namespace fpdf

using fpdf::ApiLock;
using fpdf::object_from_handle;
using fpdf::PageObject;

namespace {

void to_fs_matrix(fz_matrix m, FS_MATRIX* out) {
    out->a = m.a;
    out->b = m.b;
    out->c = m.c;
    out->d = m.d;
    out->e = m.e;
    out->f = m.f;
}

bool matrix_is_finite(const FS_MATRIX& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

// A matrix change on a form moves its children's page-space footprint only:
// children stay in the form's space.
void set_object_matrix(PageObject* obj, fz_matrix m) {
    if (obj->type == fpdf::kObjText) {
        // The glyphs move with the object: map them by old^-1 x new.
        fz_matrix inv;
        if (fz_try_invert_matrix(&inv, obj->matrix) == 0) {
            fz_matrix delta = fz_concat(inv, m);
            for (auto& g : obj->glyphs) {
                g.m = fz_concat(g.m, delta);
                g.origin = fz_transform_point(g.origin, delta);
                g.end = fz_transform_point(g.end, delta);
                g.loose = fz_transform_rect(g.loose, delta);
            }
        }
    }
    obj->matrix = m;
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
}

unsigned to_byte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<unsigned>(std::lround(v * 255.0f));
}

}  // namespace

// ---- objects and forms -------------------------------------------------------------------------

FPDF_EXPORT int FPDFPage_CountObjects(FPDF_PAGE page) {
    ApiLock lock;
    if (!fpdf::ctx() || !fpdf::page_valid(page)) return -1;
    fpdf::ObjectTree* tree = fpdf::page_objects(page);
    if (!tree) return -1;
    return static_cast<int>(tree->objects.size());
}

FPDF_EXPORT FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index) {
    ApiLock lock;
    if (!fpdf::ctx() || !fpdf::page_valid(page)) return nullptr;
    fpdf::ObjectTree* tree = fpdf::page_objects(page);
    if (!tree || index < 0 || static_cast<size_t>(index) >= tree->objects.size()) return nullptr;
    return tree->objects[index].get();
}

FPDF_EXPORT FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page) {
    ApiLock lock;
    // No exported function changes a page's own content stream, so there is
    // never anything to write back.
    return fpdf::page_valid(page) ? 1 : 0;
}

FPDF_EXPORT int FPDFPageObj_GetType(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    return obj ? obj->type : 0;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetBounds(FPDF_PAGEOBJECT handle, float* left, float* bottom, float* right,
                                            float* top) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !left || !bottom || !right || !top) return 0;
    fz_rect b = obj->bounds;
    if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) return 0;
    *left = b.x0;
    *bottom = b.y0;
    *right = b.x1;
    *top = b.y1;
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetRotatedBounds(FPDF_PAGEOBJECT handle, FS_QUADPOINTSF* quad) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !quad) return 0;
    fz_rect box;
    if (obj->type == fpdf::kObjText) {
        box = obj->text_box;
        if (!(box.x0 <= box.x1 && box.y0 <= box.y1)) box = fz_make_rect(0, 0, 0, 0);
    } else if (obj->type == fpdf::kObjImage) {
        box = fz_unit_rect;
    } else {
        return 0;
    }
    fz_point p1 = fz_transform_point(fz_make_point(box.x0, box.y0), obj->matrix);
    fz_point p2 = fz_transform_point(fz_make_point(box.x1, box.y0), obj->matrix);
    fz_point p3 = fz_transform_point(fz_make_point(box.x1, box.y1), obj->matrix);
    fz_point p4 = fz_transform_point(fz_make_point(box.x0, box.y1), obj->matrix);
    *quad = FS_QUADPOINTSF{p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y};
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetMatrix(FPDF_PAGEOBJECT handle, FS_MATRIX* matrix) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !matrix) return 0;
    to_fs_matrix(obj->matrix, matrix);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetMatrix(FPDF_PAGEOBJECT handle, const FS_MATRIX* m) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !m || !matrix_is_finite(*m)) return 0;
    set_object_matrix(obj, fz_make_matrix(m->a, m->b, m->c, m->d, m->e, m->f));
    return 1;
}

FPDF_EXPORT void FPDFPageObj_Transform(FPDF_PAGEOBJECT handle, double a, double b, double c, double d, double e,
                                       double f) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj) return;
    FS_MATRIX given{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                    static_cast<float>(d), static_cast<float>(e), static_cast<float>(f)};
    if (!matrix_is_finite(given)) return;
    set_object_matrix(obj, fz_concat(obj->matrix, fz_make_matrix(given.a, given.b, given.c, given.d, given.e,
                                                                 given.f)));
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT handle, unsigned int* R, unsigned int* G,
                                               unsigned int* B, unsigned int* A) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !R || !G || !B || !A || !obj->has_fill) return 0;
    *R = to_byte(obj->fill_rgb[0]);
    *G = to_byte(obj->fill_rgb[1]);
    *B = to_byte(obj->fill_rgb[2]);
    *A = to_byte(obj->fill_alpha);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT handle, unsigned int* R, unsigned int* G,
                                                 unsigned int* B, unsigned int* A) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !R || !G || !B || !A || !obj->has_stroke) return 0;
    *R = to_byte(obj->stroke_rgb[0]);
    *G = to_byte(obj->stroke_rgb[1]);
    *B = to_byte(obj->stroke_rgb[2]);
    *A = to_byte(obj->stroke_alpha);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetStrokeColor(FPDF_PAGEOBJECT handle, unsigned int R, unsigned int G,
                                                 unsigned int B, unsigned int A) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || R > 255 || G > 255 || B > 255 || A > 255) return 0;
    obj->has_stroke = true;
    obj->stroke_rgb[0] = R / 255.0f;
    obj->stroke_rgb[1] = G / 255.0f;
    obj->stroke_rgb[2] = B / 255.0f;
    obj->stroke_alpha = A / 255.0f;
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetStrokeWidth(FPDF_PAGEOBJECT handle, float width) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !(width >= 0) || !std::isfinite(width)) return 0;
    obj->line_width = width;
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetLineCap(FPDF_PAGEOBJECT handle, int line_cap) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || line_cap < 0 || line_cap > 2) return 0;
    obj->line_cap = line_cap;
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObj_SetLineJoin(FPDF_PAGEOBJECT handle, int line_join) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || line_join < 0 || line_join > 2) return 0;
    obj->line_join = line_join;
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return 1;
}

FPDF_EXPORT void FPDFPageObj_Destroy(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !obj->detached) return;  // objects owned by a page, form or annotation stay
    delete obj;
}

FPDF_EXPORT int FPDFFormObj_CountObjects(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || obj->type != fpdf::kObjForm) return -1;
    return static_cast<int>(obj->children.size());
}

FPDF_EXPORT FPDF_PAGEOBJECT FPDFFormObj_GetObject(FPDF_PAGEOBJECT handle, unsigned long index) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || obj->type != fpdf::kObjForm || index >= obj->children.size()) return nullptr;
    return obj->children[index].get();
}

// ---- clip paths --------------------------------------------------------------------------------

FPDF_EXPORT FPDF_CLIPPATH FPDFPageObj_GetClipPath(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || !obj->clip || obj->clip->paths.empty()) return nullptr;
    return obj->clip.get();
}

FPDF_EXPORT int FPDFClipPath_CountPaths(FPDF_CLIPPATH clip) {
    ApiLock lock;
    if (!fpdf::is_live(clip, fpdf::Kind::ClipPath)) return -1;
    return static_cast<int>(clip->paths.size());
}

FPDF_EXPORT int FPDFClipPath_CountPathSegments(FPDF_CLIPPATH clip, int path_index) {
    ApiLock lock;
    if (!fpdf::is_live(clip, fpdf::Kind::ClipPath)) return -1;
    if (path_index < 0 || static_cast<size_t>(path_index) >= clip->paths.size()) return -1;
    return static_cast<int>(clip->paths[path_index].size());
}

FPDF_EXPORT FPDF_PATHSEGMENT FPDFClipPath_GetPathSegment(FPDF_CLIPPATH clip, int path_index, int segment_index) {
    ApiLock lock;
    if (!fpdf::is_live(clip, fpdf::Kind::ClipPath)) return nullptr;
    if (path_index < 0 || static_cast<size_t>(path_index) >= clip->paths.size()) return nullptr;
    auto& path = clip->paths[path_index];
    if (segment_index < 0 || static_cast<size_t>(segment_index) >= path.size()) return nullptr;
    fpdf_pathsegment* seg = &path[segment_index];
    // Segments become handles only when handed out; the clip unregisters them all.
    if (!fpdf::register_handle(seg, fpdf::Kind::PathSegment)) return nullptr;
    return seg;
}

FPDF_EXPORT FPDF_BOOL FPDFPathSegment_GetPoint(FPDF_PATHSEGMENT segment, float* x, float* y) {
    ApiLock lock;
    if (!fpdf::is_live(segment, fpdf::Kind::PathSegment) || !x || !y) return 0;
    *x = segment->x;
    *y = segment->y;
    return 1;
}

// ---- text objects ------------------------------------------------------------------------------

FPDF_EXPORT FPDF_FONT FPDFTextObj_GetFont(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || obj->type != fpdf::kObjText) return nullptr;
    return obj->font;
}

FPDF_EXPORT FPDF_BOOL FPDFTextObj_GetFontSize(FPDF_PAGEOBJECT handle, float* size) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || obj->type != fpdf::kObjText || !size) return 0;
    *size = obj->font_size;
    return 1;
}

FPDF_EXPORT int FPDFTextObj_GetTextRenderMode(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || obj->type != fpdf::kObjText) return -1;
    return obj->render_mode;
}

// ---- marks -------------------------------------------------------------------------------------

FPDF_EXPORT int FPDFPageObj_CountMarks(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj) return -1;
    return static_cast<int>(obj->marks.size());
}

FPDF_EXPORT FPDF_PAGEOBJECTMARK FPDFPageObj_GetMark(FPDF_PAGEOBJECT handle, unsigned long index) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj || index >= obj->marks.size()) return nullptr;
    return obj->marks[index].get();
}

FPDF_EXPORT FPDF_BOOL FPDFPageObjMark_GetName(FPDF_PAGEOBJECTMARK mark, void* buffer, unsigned long buflen,
                                              unsigned long* out_len) {
    ApiLock lock;
    if (!fpdf::is_live(mark, fpdf::Kind::Mark) || !out_len) return 0;
    std::u16string name;
    try {
        name = fpdf::utf8_to_utf16(mark->name);  // tags are names: UTF-8 bytes
    } catch (...) {
        return 0;
    }
    *out_len = fpdf::copy_utf16(name, buffer, buflen);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPageObjMark_GetParamStringValue(FPDF_PAGEOBJECTMARK mark, const char* key, void* buffer,
                                                          unsigned long buflen, unsigned long* out_len) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    if (!c || !fpdf::is_live(mark, fpdf::Kind::Mark) || !key || !out_len || !mark->params) return 0;
    pdf_obj* volatile value = nullptr;
    fz_try(c) { value = pdf_dict_gets(c, mark->params, key); }
    fz_catch(c) { value = nullptr; }
    bool found = false;
    std::u16string text = fpdf::pdf_obj_text(c, value, &found);
    if (!found) return 0;
    *out_len = fpdf::copy_utf16(text, buffer, buflen);
    return 1;
}

FPDF_EXPORT int FPDFPageObj_GetMarkedContentID(FPDF_PAGEOBJECT handle) {
    ApiLock lock;
    PageObject* obj = object_from_handle(handle);
    if (!obj) return -1;
    for (auto it = obj->marks.rbegin(); it != obj->marks.rend(); ++it)
        if ((*it)->mcid >= 0) return (*it)->mcid;
    return -1;
}
