// New path and image objects made by the caller, their serialisation into
// content operators, and the pixels of image objects (own and rendered).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitmap.h"
#include "document.h"
#include "objects/objects_internal.h"
#include "page.h"
#include "util/fz_helpers.h"

namespace fpdf {
namespace {

// A PDF number: fixed notation (never an exponent), trailing zeros dropped.
void append_number(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    out += s;
    out += ' ';
}

void append_matrix(std::string& out, fz_matrix m) {
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) append_number(out, v);
    out += "cm\n";
}

const char* paint_operator(int fill_mode, bool stroke) {
    if (fill_mode == 1) return stroke ? "B*" : "f*";
    if (fill_mode == 2) return stroke ? "B" : "f";
    return stroke ? "S" : "n";
}

// The path's operators, without resources. C++ only.
std::string path_operators(const fpdf_pageobject& obj, const char* gs_name) {
    std::string out = "q\n";
    if (gs_name) out += std::string("/") + gs_name + " gs\n";
    if (obj.has_stroke) {
        for (float c : obj.stroke_rgb) append_number(out, c);
        out += "RG\n";
    }
    if (obj.has_fill) {
        for (float c : obj.fill_rgb) append_number(out, c);
        out += "rg\n";
    }
    append_number(out, obj.line_width);
    out += "w\n";
    out += std::to_string(obj.line_cap) + " J\n" + std::to_string(obj.line_join) + " j\n";
    append_matrix(out, obj.matrix);
    const PathSegments& segs = obj.segments;
    for (size_t i = 0; i < segs.size(); ++i) {
        const PathSegment& s = segs[i];
        if (s.kind == kSegBezier && i + 2 < segs.size() && segs[i + 1].kind == kSegBezier &&
            segs[i + 2].kind == kSegBezier) {
            for (size_t k = i; k < i + 3; ++k) {
                append_number(out, segs[k].x);
                append_number(out, segs[k].y);
            }
            out += "c\n";
            i += 2;
        } else {
            append_number(out, s.x);
            append_number(out, s.y);
            out += s.kind == kSegMove ? "m\n" : "l\n";
        }
        if (segs[i].close) out += "h\n";
    }
    out += paint_operator(obj.fill_mode, obj.stroke);
    out += "\nQ\n";
    return out;
}

// A resource name of the form <prefix><n> not yet used in `dict`. Raises.
void unused_name(fz_context* c, pdf_obj* dict, const char* prefix, char* out, size_t size) {
    for (int n = 0;; ++n) {
        std::snprintf(out, size, "%s%d", prefix, n);
        if (!pdf_dict_gets(c, dict, out)) return;
    }
}

// Adds a transparency state to the resources when the object is translucent;
// fills `name` (empty when none). Raises.
void add_alpha_state(fz_context* c, pdf_document* doc, pdf_obj* resources, const fpdf_pageobject& obj, char* name,
                     size_t size) {
    name[0] = 0;
    if (obj.fill_alpha >= 1 && obj.stroke_alpha >= 1) return;
    pdf_obj* ext = pdf_dict_get(c, resources, PDF_NAME(ExtGState));
    if (!pdf_is_dict(c, ext)) ext = pdf_dict_put_dict(c, resources, PDF_NAME(ExtGState), 1);
    unused_name(c, ext, "GSa", name, size);
    pdf_obj* gs = pdf_dict_puts_dict(c, ext, name, 2);
    pdf_dict_put_real(c, gs, PDF_NAME(CA), obj.stroke_alpha);
    pdf_dict_put_real(c, gs, PDF_NAME(ca), obj.fill_alpha);
    (void)doc;
}

// Names the image stream in the resources; fills `name`. Raises.
void add_image_resource(fz_context* c, pdf_obj* resources, pdf_obj* image, char* name, size_t size) {
    pdf_obj* xobj = pdf_dict_get(c, resources, PDF_NAME(XObject));
    if (!pdf_is_dict(c, xobj)) xobj = pdf_dict_put_dict(c, resources, PDF_NAME(XObject), 1);
    unused_name(c, xobj, "ImN", name, size);
    pdf_dict_puts(c, xobj, name, image);
}

bool guarded_add_alpha(fz_context* c, pdf_document* doc, pdf_obj* res, const fpdf_pageobject& obj, char* name,
                       size_t size) {
    int ok = 1;
    fz_try(c) { add_alpha_state(c, doc, res, obj, name, size); }
    fz_catch(c) { ok = 0; }
    return ok != 0;
}

bool guarded_add_image(fz_context* c, pdf_obj* res, pdf_obj* image, char* name, size_t size) {
    int ok = 1;
    fz_try(c) { add_image_resource(c, res, image, name, size); }
    fz_catch(c) { ok = 0; }
    return ok != 0;
}

bool guarded_append(fz_context* c, fz_buffer* buf, const char* data, size_t len) {
    int ok = 1;
    fz_try(c) { fz_append_data(c, buf, data, len); }
    fz_catch(c) { ok = 0; }
    return ok != 0;
}

fpdf_pageobject* new_detached(int type) {
    fpdf_pageobject* obj = new (std::nothrow) fpdf_pageobject();
    if (!obj) return nullptr;
    obj->type = type;
    obj->detached = true;
    return obj;
}

fpdf_pageobject* path_object(FPDF_PAGEOBJECT handle) {
    fpdf_pageobject* obj = object_from_handle(handle);
    return obj && obj->type == kObjPath ? obj : nullptr;
}

bool add_segment(fpdf_pageobject* obj, float x, float y, SegmentKind kind) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    try {
        PathSegment s;
        s.x = x;
        s.y = y;
        s.kind = kind;
        obj->segments.push_back(s);
    } catch (...) {
        return false;
    }
    return true;
}

// ---- image pixels ------------------------------------------------------------------------------

// Copies a pixmap (gray or RGB, no alpha) into a new bitmap. Never raises.
fpdf_bitmap* bitmap_from_pixmap(fz_context* c, fz_pixmap* pix) {
    int w = fz_pixmap_width(c, pix), h = fz_pixmap_height(c, pix), n = fz_pixmap_components(c, pix);
    int format = n == 1 ? FPDFBitmap_Gray : FPDFBitmap_BGR;
    fpdf_bitmap* bmp = FPDFBitmap_CreateEx(w, h, format, nullptr, 0);
    if (!bmp) return nullptr;
    const unsigned char* src = fz_pixmap_samples(c, pix);
    ptrdiff_t sstride = fz_pixmap_stride(c, pix);
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = src + y * sstride;
        unsigned char* d = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride;
        if (n == 1) {
            std::memcpy(d, s, static_cast<size_t>(w));
        } else {
            for (int x = 0; x < w; ++x) {
                d[3 * x + 0] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x + 0];
            }
        }
    }
    return bmp;
}

// The image's own pixels, decoded and converted to gray or RGB. Raises.
fz_pixmap* decoded_pixels(fz_context* c, fz_image* image) {
    fz_pixmap* pix = fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
    fz_pixmap* out = nullptr;
    fz_try(c) {
        fz_colorspace* cs = fz_pixmap_colorspace(c, pix);
        bool gray = cs ? fz_colorspace_n(c, cs) == 1 && fz_colorspace_type(c, cs) != FZ_COLORSPACE_INDEXED
                       : true;
        fz_colorspace* target = gray ? fz_device_gray(c) : fz_device_rgb(c);
        if (!cs) {
            // Image masks decode to a bare alpha channel: show it as gray (0 = paint).
            out = fz_new_pixmap(c, fz_device_gray(c), fz_pixmap_width(c, pix), fz_pixmap_height(c, pix), nullptr, 0);
            int w = fz_pixmap_width(c, pix), h = fz_pixmap_height(c, pix);
            for (int y = 0; y < h; ++y) {
                const unsigned char* s = fz_pixmap_samples(c, pix) + y * fz_pixmap_stride(c, pix);
                unsigned char* d = fz_pixmap_samples(c, out) + y * fz_pixmap_stride(c, out);
                for (int x = 0; x < w; ++x) d[x] = static_cast<unsigned char>(255 - s[x * fz_pixmap_components(c, pix)]);
            }
        } else if (cs == target && !fz_pixmap_alpha(c, pix)) {
            out = fz_keep_pixmap(c, pix);
        } else {
            out = fz_convert_pixmap(c, pix, target, nullptr, nullptr, fz_default_color_params, 0);
        }
    }
    fz_always(c) { fz_drop_pixmap(c, pix); }
    fz_catch(c) { fz_rethrow(c); }
    return out;
}

int colorspace_code(const char* name) {
    static const char* const names[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab",
                                        "ICCBased", "Separation", "DeviceN", "Indexed", "Pattern"};
    if (!name) return 0;
    if (!std::strcmp(name, "G")) return 1;
    if (!std::strcmp(name, "RGB")) return 2;
    if (!std::strcmp(name, "CMYK")) return 3;
    if (!std::strcmp(name, "I")) return 10;
    for (int i = 0; i < 11; ++i)
        if (!std::strcmp(name, names[i])) return i + 1;
    return 0;
}

int fz_colorspace_code(fz_context* c, fz_colorspace* cs) {
    if (!cs) return 0;
    switch (fz_colorspace_type(c, cs)) {
        case FZ_COLORSPACE_GRAY: return 1;
        case FZ_COLORSPACE_RGB: return 2;
        case FZ_COLORSPACE_CMYK: return 3;
        case FZ_COLORSPACE_LAB: return 6;
        case FZ_COLORSPACE_INDEXED: return 10;
        case FZ_COLORSPACE_SEPARATION: return fz_colorspace_n(c, cs) > 1 ? 9 : 8;
        default: return 0;
    }
}

}  // namespace

bool serialise_new_object(fz_context* c, pdf_document* doc, const fpdf_pageobject& obj, fz_buffer* content,
                          pdf_obj* resources) noexcept {
    if (!c || !doc || !content || !resources) return false;
    char name[32] = {0};
    std::string ops;
    try {
        if (obj.type == kObjPath) {
            if (obj.segments.empty()) return false;
            if (!guarded_add_alpha(c, doc, resources, obj, name, sizeof name)) return false;
            ops = path_operators(obj, name[0] ? name : nullptr);
        } else if (obj.type == kObjImage) {
            if (!obj.image_stream) return false;  // an image object without pixels draws nothing
            if (!guarded_add_image(c, resources, obj.image_stream, name, sizeof name)) return false;
            ops = "q\n";
            append_matrix(ops, obj.matrix);
            ops += std::string("/") + name + " Do\nQ\n";
        } else {
            return false;
        }
    } catch (...) {
        return false;
    }
    return guarded_append(c, content, ops.data(), ops.size());
}

}  // namespace fpdf

using fpdf::ApiLock;

// ---- paths -------------------------------------------------------------------------------------

FPDF_EXPORT FPDF_PAGEOBJECT FPDFPageObj_CreateNewPath(float x, float y) {
    ApiLock lock;
    if (!fpdf::ctx() || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    fpdf_pageobject* obj = fpdf::new_detached(fpdf::kObjPath);
    if (!obj) return nullptr;
    obj->has_fill = obj->has_stroke = true;  // black, as PDF's initial colours
    if (!fpdf::add_segment(obj, x, y, fpdf::kSegMove)) {
        delete obj;
        return nullptr;
    }
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return obj;
}

FPDF_EXPORT FPDF_BOOL FPDFPath_MoveTo(FPDF_PAGEOBJECT path, float x, float y) {
    ApiLock lock;
    fpdf_pageobject* obj = fpdf::path_object(path);
    if (!obj || !fpdf::add_segment(obj, x, y, fpdf::kSegMove)) return 0;
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPath_LineTo(FPDF_PAGEOBJECT path, float x, float y) {
    ApiLock lock;
    fpdf_pageobject* obj = fpdf::path_object(path);
    if (!obj || !fpdf::add_segment(obj, x, y, fpdf::kSegLine)) return 0;
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPath_BezierTo(FPDF_PAGEOBJECT path, float x1, float y1, float x2, float y2, float x3,
                                        float y3) {
    ApiLock lock;
    fpdf_pageobject* obj = fpdf::path_object(path);
    if (!obj) return 0;
    for (float v : {x1, y1, x2, y2, x3, y3})
        if (!std::isfinite(v)) return 0;
    size_t before = obj->segments.size();
    if (!fpdf::add_segment(obj, x1, y1, fpdf::kSegBezier) || !fpdf::add_segment(obj, x2, y2, fpdf::kSegBezier) ||
        !fpdf::add_segment(obj, x3, y3, fpdf::kSegBezier)) {
        obj->segments.resize(before);
        return 0;
    }
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPath_SetDrawMode(FPDF_PAGEOBJECT path, int fill_mode, FPDF_BOOL stroke) {
    ApiLock lock;
    fpdf_pageobject* obj = fpdf::path_object(path);
    if (!obj || fill_mode < 0 || fill_mode > 2) return 0;
    obj->fill_mode = fill_mode;
    obj->stroke = stroke != 0;
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return 1;
}

FPDF_EXPORT FPDF_BOOL FPDFPath_GetDrawMode(FPDF_PAGEOBJECT path, int* fill_mode, FPDF_BOOL* stroke) {
    ApiLock lock;
    fpdf_pageobject* obj = fpdf::path_object(path);
    if (!obj || !fill_mode || !stroke) return 0;
    *fill_mode = obj->fill_mode;
    *stroke = obj->stroke ? 1 : 0;
    return 1;
}

// ---- images ------------------------------------------------------------------------------------

FPDF_EXPORT FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document) {
    ApiLock lock;
    if (!fpdf::ctx() || !fpdf::doc_valid(document)) return nullptr;
    fpdf_pageobject* obj = fpdf::new_detached(fpdf::kObjImage);
    if (!obj) return nullptr;
    obj->doc = document->pdf;
    obj->owner = document;  // the object may outlive the caller's handle on the document
    fpdf::doc_retain(document);
    fpdf::update_object_bounds(fpdf::ctx(), *obj);
    return obj;
}

namespace {

// The bitmap as an RGB pixmap plus, when any pixel is not opaque, an alpha
// mask. C++ free; raises MuPDF errors.
bool bitmap_has_alpha(const fpdf_bitmap* bmp) {
    if (bmp->format != FPDFBitmap_BGRA) return false;
    for (int y = 0; y < bmp->height; ++y) {
        const unsigned char* row = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride;
        for (int x = 0; x < bmp->width; ++x)
            if (row[4 * x + 3] != 255) return true;
    }
    return false;
}

fz_image* image_from_bitmap(fz_context* c, const fpdf_bitmap* bmp) {
    const int w = bmp->width, h = bmp->height;
    volatile bool has_alpha = bitmap_has_alpha(bmp);
    const bool gray = bmp->format == FPDFBitmap_Gray;
    fz_pixmap* volatile rgb = nullptr;
    fz_pixmap* volatile alpha = nullptr;
    fz_image* volatile mask = nullptr;
    fz_image* volatile image = nullptr;
    fz_try(c) {
        rgb = fz_new_pixmap(c, gray ? fz_device_gray(c) : fz_device_rgb(c), w, h, nullptr, 0);
        if (has_alpha) alpha = fz_new_pixmap(c, fz_device_gray(c), w, h, nullptr, 0);
        int bpp = fpdf::bitmap_bytes_per_pixel(bmp->format);
        for (int y = 0; y < h; ++y) {
            const unsigned char* s = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride;
            unsigned char* d = fz_pixmap_samples(c, rgb) + y * fz_pixmap_stride(c, rgb);
            unsigned char* a = alpha ? fz_pixmap_samples(c, alpha) + y * fz_pixmap_stride(c, alpha) : nullptr;
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = s + x * bpp;
                if (gray) {
                    d[x] = p[0];
                } else {
                    d[3 * x + 0] = p[2];
                    d[3 * x + 1] = p[1];
                    d[3 * x + 2] = p[0];
                }
                if (a) a[x] = p[3];
            }
        }
        if (alpha) mask = fz_new_image_from_pixmap(c, alpha, nullptr);
        image = fz_new_image_from_pixmap(c, rgb, mask);
    }
    fz_always(c) {
        fz_drop_pixmap(c, rgb);
        fz_drop_pixmap(c, alpha);
        fz_drop_image(c, mask);
    }
    fz_catch(c) { fz_rethrow(c); }
    return image;
}

// Rewrites an image stream that MuPDF stored raw as Flate-compressed data
// (its soft mask too). Raises.
void deflate_image_stream(fz_context* c, pdf_document* doc, pdf_obj* stream, int depth) {
    if (!pdf_is_stream(c, stream) || pdf_dict_get(c, stream, PDF_NAME(Filter))) return;
    fz_buffer* volatile raw = pdf_load_raw_stream(c, stream);
    fz_buffer* volatile packed = nullptr;
    unsigned char* volatile data = nullptr;
    fz_try(c) {
        size_t len = 0;
        data = fz_new_deflated_data_from_buffer(c, &len, raw, FZ_DEFLATE_DEFAULT);
        packed = fz_new_buffer_from_data(c, data, len);
        data = nullptr;  // owned by the buffer now
        pdf_dict_put(c, stream, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        pdf_dict_del(c, stream, PDF_NAME(DecodeParms));
        pdf_update_stream(c, doc, stream, packed, 1);
    }
    fz_always(c) {
        fz_free(c, data);
        fz_drop_buffer(c, packed);
        fz_drop_buffer(c, raw);
    }
    fz_catch(c) { fz_rethrow(c); }
    if (depth == 0) deflate_image_stream(c, doc, pdf_dict_get(c, stream, PDF_NAME(SMask)), 1);
}

}  // namespace

FPDF_EXPORT FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE*, int, FPDF_PAGEOBJECT image_object, FPDF_BITMAP bitmap) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    fpdf_pageobject* obj = fpdf::object_from_handle(image_object);
    if (!c || !obj || obj->type != fpdf::kObjImage || !obj->doc || !bitmap || !bitmap->buffer) return 0;
    if (bitmap->width <= 0 || bitmap->height <= 0 || fpdf::bitmap_bytes_per_pixel(bitmap->format) == 0) return 0;
    fz_image* volatile image = nullptr;
    pdf_obj* volatile stream = nullptr;
    volatile int ok = 1;
    fz_try(c) {
        image = image_from_bitmap(c, bitmap);
        // pdf_add_image writes the pixels (and an /SMask for the alpha) raw.
        stream = pdf_add_image(c, obj->doc, image);
        deflate_image_stream(c, obj->doc, stream, 0);
    }
    fz_catch(c) {
        fz_drop_image(c, image);
        pdf_drop_obj(c, stream);
        ok = 0;
    }
    if (!ok) return 0;
    fz_drop_image(c, obj->image);
    obj->image = image;
    obj->image_stream = fpdf::doc_borrow(obj->owner, stream);  // the document keeps it
    pdf_drop_obj(c, stream);
    return 1;
}

FPDF_EXPORT FPDF_BITMAP FPDFImageObj_GetBitmap(FPDF_PAGEOBJECT image_object) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    fpdf_pageobject* obj = fpdf::object_from_handle(image_object);
    if (!c || !obj || obj->type != fpdf::kObjImage || !obj->image) return nullptr;
    fz_pixmap* volatile pix = nullptr;
    fz_try(c) { pix = fpdf::decoded_pixels(c, obj->image); }
    fz_catch(c) { return nullptr; }
    fpdf_bitmap* bmp = fpdf::bitmap_from_pixmap(c, pix);
    fz_drop_pixmap(c, pix);
    return bmp;
}

namespace {

// Draws the image object alone into `pix` with `ctm`. Raises.
void draw_image_object(fz_context* c, pdf_document* doc, const fpdf_pageobject& obj, fz_pixmap* pix,
                       fz_matrix ctm) {
    fz_device* dev = fz_new_draw_device(c, fz_identity, pix);
    fz_buffer* buf = nullptr;
    pdf_obj* res = nullptr;
    fz_var(buf);
    fz_var(res);
    fz_try(c) {
        if (obj.image_stream && doc) {
            // Through the content interpreter, so masks and soft masks apply.
            res = pdf_new_dict(c, doc, 1);
            pdf_obj* xobj = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
            pdf_dict_puts(c, xobj, "I", obj.image_stream);
            buf = fz_new_buffer(c, 64);
            fz_append_string(c, buf, "/I Do");
            pdf_run_glyph(c, doc, res, buf, dev, ctm, nullptr, nullptr);
        } else if (obj.image->imagemask) {
            fz_fill_image_mask(c, dev, obj.image, ctm, fz_device_rgb(c), obj.fill_rgb, obj.fill_alpha,
                               fz_default_color_params);
        } else {
            fz_fill_image(c, dev, obj.image, ctm, 1, fz_default_color_params);
        }
        fz_close_device(c, dev);
    }
    fz_always(c) {
        fz_drop_device(c, dev);
        fz_drop_buffer(c, buf);
        pdf_drop_obj(c, res);
    }
    fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

FPDF_EXPORT FPDF_BITMAP FPDFImageObj_GetRenderedBitmap(FPDF_DOCUMENT document, FPDF_PAGE,
                                                       FPDF_PAGEOBJECT image_object) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    fpdf_pageobject* obj = fpdf::object_from_handle(image_object);
    if (!c || !obj || obj->type != fpdf::kObjImage || !obj->image) return nullptr;
    pdf_document* volatile doc = fpdf::doc_valid(document) ? document->pdf : obj->doc;
    fz_rect box = fz_transform_rect(fz_unit_rect, obj->matrix);
    double ew = box.x1 - box.x0, eh = box.y1 - box.y0;
    if (!std::isfinite(ew) || !std::isfinite(eh) || ew > 20000 || eh > 20000) return nullptr;
    int w = std::max(1, static_cast<int>(std::lround(ew)));
    int h = std::max(1, static_cast<int>(std::lround(eh)));
    // One pixel per unit, y down, the box's upper-left corner at (0, 0).
    fz_matrix to_device = fz_make_matrix(1, 0, 0, -1, -box.x0, box.y1);
    if (ew > 0 && eh > 0) to_device = fz_concat(to_device, fz_scale(w / ew, h / eh));
    fz_matrix ctm = fz_concat(obj->matrix, to_device);
    fz_pixmap* volatile pix = nullptr;
    fz_try(c) {
        pix = fz_new_pixmap(c, fz_device_bgr(c), w, h, nullptr, 1);
        fz_clear_pixmap(c, pix);
        draw_image_object(c, doc, *obj, pix, ctm);
    }
    fz_catch(c) {
        fz_drop_pixmap(c, pix);
        return nullptr;
    }
    fpdf_bitmap* bmp = FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, nullptr, 0);
    if (bmp) {
        const unsigned char* src = fz_pixmap_samples(c, pix);
        ptrdiff_t sstride = fz_pixmap_stride(c, pix);
        for (int y = 0; y < h; ++y) {
            const unsigned char* s = src + y * sstride;
            unsigned char* d = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride;
            for (int x = 0; x < w; ++x) {
                unsigned a = s[4 * x + 3];
                for (int k = 0; k < 3; ++k)  // straight alpha
                    d[4 * x + k] = a ? static_cast<unsigned char>(std::min(255u, (s[4 * x + k] * 255u + a / 2) / a)) : 0;
                d[4 * x + 3] = static_cast<unsigned char>(a);
            }
        }
    }
    fz_drop_pixmap(c, pix);
    return bmp;
}

FPDF_EXPORT FPDF_BOOL FPDFImageObj_GetImageMetadata(FPDF_PAGEOBJECT image_object, FPDF_PAGE,
                                                    FPDF_IMAGEOBJ_METADATA* metadata) {
    ApiLock lock;
    fz_context* c = fpdf::ctx();
    fpdf_pageobject* obj = fpdf::object_from_handle(image_object);
    if (!c || !obj || obj->type != fpdf::kObjImage || !metadata || !obj->image) return 0;
    fz_image* img = obj->image;
    FPDF_IMAGEOBJ_METADATA m{};
    m.width = static_cast<unsigned>(img->w);
    m.height = static_cast<unsigned>(img->h);
    fz_rect box = fz_transform_rect(fz_unit_rect, obj->matrix);
    float bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    m.horizontal_dpi = bw > 0 ? img->w * 72.0f / bw : 0;
    m.vertical_dpi = bh > 0 ? img->h * 72.0f / bh : 0;
    m.bits_per_pixel = img->imagemask ? 1u : static_cast<unsigned>(img->bpc * std::max(1, static_cast<int>(img->n)));
    int code = 0;
    if (obj->image_stream) {
        pdf_obj* volatile cs = nullptr;
        fz_try(c) {
            cs = pdf_dict_get(c, obj->image_stream, PDF_NAME(ColorSpace));
            if (!cs) cs = pdf_dict_get(c, obj->image_stream, PDF_NAME(CS));
            if (pdf_is_array(c, cs)) cs = pdf_array_get(c, cs, 0);
        }
        fz_catch(c) { cs = nullptr; }
        code = fpdf::colorspace_code(pdf_to_name(c, cs));
    }
    if (code == 0 && !img->imagemask) code = fpdf::fz_colorspace_code(c, img->colorspace);
    m.colorspace = code;
    m.marked_content_id = -1;
    for (auto it = obj->marks.rbegin(); it != obj->marks.rend(); ++it)
        if ((*it)->mcid >= 0) {
            m.marked_content_id = (*it)->mcid;
            break;
        }
    *metadata = m;
    return 1;
}
