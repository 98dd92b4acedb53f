// FPDF_RenderPageBitmap*, FPDF_PageToDevice and the pixel rules for drawing
// into caller bitmaps.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words assume little-endian byte order");

namespace {

using fpdf::ctx;

struct RegionInfo {
    bool restore = false;            // every fully transparent pixel had one colour
    unsigned char colour[3] = {0, 0, 0};
};

// Alpha formats are drawn premultiplied; BGRx is made opaque. Also notes the
// colour of transparent pixels so it can be put back after drawing.
RegionInfo prepare(fpdf_bitmap *bmp, fz_irect r) noexcept {
    RegionInfo info;
    if (bmp->format == FPDFBitmap_BGRx) {
        // Fourth byte forced opaque; done on whole words so it vectorises.
        const uint32_t opaque = 0xFFu << 24;  // byte 3 of a little-endian word
        for (int y = r.y0; y < r.y1; ++y) {
            unsigned char *p = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride + r.x0 * 4;
            for (int x = r.x0; x < r.x1; ++x, p += 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v |= opaque;
                std::memcpy(p, &v, 4);
            }
        }
        return info;
    }
    if (bmp->format != FPDFBitmap_BGRA) return info;
    bool seen = false, same = true;
    for (int y = r.y0; y < r.y1; ++y) {
        unsigned char *p = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride + r.x0 * 4;
        for (int x = r.x0; x < r.x1; ++x, p += 4) {
            unsigned a = p[3];
            if (a == 0) {
                if (!seen) {
                    info.colour[0] = p[0], info.colour[1] = p[1], info.colour[2] = p[2];
                    seen = true;
                } else if (same && (p[0] != info.colour[0] || p[1] != info.colour[1] || p[2] != info.colour[2])) {
                    same = false;
                }
                p[0] = p[1] = p[2] = 0;
            } else if (a != 255) {
                p[0] = static_cast<unsigned char>((p[0] * a + 127) / 255);
                p[1] = static_cast<unsigned char>((p[1] * a + 127) / 255);
                p[2] = static_cast<unsigned char>((p[2] * a + 127) / 255);
            }
        }
    }
    info.restore = seen && same;
    return info;
}

// Back to straight alpha, and the transparent pixels' colour restored.
void finish(fpdf_bitmap *bmp, fz_irect r, const RegionInfo &info) noexcept {
    if (bmp->format != FPDFBitmap_BGRA) return;
    for (int y = r.y0; y < r.y1; ++y) {
        unsigned char *p = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride + r.x0 * 4;
        for (int x = r.x0; x < r.x1; ++x, p += 4) {
            unsigned a = p[3];
            if (a == 0) {
                if (info.restore) p[0] = info.colour[0], p[1] = info.colour[1], p[2] = info.colour[2];
            } else if (a != 255) {
                for (int k = 0; k < 3; ++k) {
                    unsigned v = (p[k] * 255u + a / 2) / a;
                    p[k] = static_cast<unsigned char>(v > 255 ? 255 : v);
                }
            }
        }
    }
}

// Draws the page contents, then (with FPDF_ANNOT) the annotation pass.
void draw_page(fz_context *c, fpdf_page *page, fz_device *dev, fz_matrix user_to_device, int flags, void *) {
    pdf_page *mu = fpdf::page_mupdf(c, page);
    fz_matrix ctm = fpdf::undo_page_transform(c, mu, user_to_device);
    pdf_run_page_contents_with_usage(c, mu, dev, ctm, fpdf::render_usage(flags), nullptr);
    if (flags & FPDF_ANNOT) fpdf::render_annotations(c, page, dev, user_to_device, flags);
}

// Device pixels covered by the page box under user_to_device.
fz_irect page_box_pixels(const fpdf::PageGeometry &g, fz_matrix user_to_device) noexcept {
    return fz_round_rect(fz_transform_rect(g.box, user_to_device));
}

bool render_checked(FPDF_BITMAP bitmap, FPDF_PAGE page) noexcept {
    return ctx() && bitmap && bitmap->buffer && fpdf::page_valid(page) &&
           fpdf::bitmap_bytes_per_pixel(bitmap->format) != 0;
}

}  // namespace

namespace fpdf {

const char *render_usage(int flags) noexcept { return (flags & FPDF_PRINTING) ? "Print" : "View"; }

fz_matrix undo_page_transform(fz_context *c, pdf_page *page, fz_matrix user_to_device) {
    fz_rect mediabox;
    fz_matrix page_ctm;
    pdf_page_transform(c, page, &mediabox, &page_ctm);
    return fz_concat(fz_invert_matrix(page_ctm), user_to_device);
}

bool render_into_bitmap(fpdf_bitmap *bmp, fpdf_page *page, fz_matrix user_to_device, fz_irect clip, int flags,
                        DrawFn draw, void *arg) noexcept {
    fz_context *c = ctx();
    if (!c || !bmp || !bmp->buffer || !page) return false;
    fz_irect region = fz_intersect_irect(clip, fz_make_irect(0, 0, bmp->width, bmp->height));
    if (fz_is_empty_irect(region)) return true;  // nothing of the bitmap to draw on

    bool reverse = (flags & FPDF_REVERSE_BYTE_ORDER) != 0;
    int alpha = 0;
    fz_colorspace *cs = nullptr;
    switch (bmp->format) {
        case FPDFBitmap_Gray: cs = fz_device_gray(c); break;
        case FPDFBitmap_BGR: cs = reverse ? fz_device_rgb(c) : fz_device_bgr(c); break;
        case FPDFBitmap_BGRx:
        case FPDFBitmap_BGRA:
            cs = reverse ? fz_device_rgb(c) : fz_device_bgr(c);
            alpha = 1;
            break;
        default: return false;
    }

    RegionInfo info = prepare(bmp, region);
    fz_pixmap *volatile pix = nullptr;
    fz_device *volatile dev = nullptr;
    volatile bool ok = true;
    fz_try(c) {
        pix = fz_new_pixmap_with_data(c, cs, bmp->width, bmp->height, nullptr, alpha, bmp->stride, bmp->buffer);
        dev = fz_new_draw_device_with_bbox(c, fz_identity, pix, &region);
        draw(c, page, dev, user_to_device, flags, arg);
        fz_close_device(c, dev);
    }
    fz_always(c) {
        fz_drop_device(c, dev);
        fz_drop_pixmap(c, pix);
    }
    fz_catch(c) ok = false;
    finish(bmp, region, info);
    return ok;
}

}  // namespace fpdf

extern "C" {

FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                       int size_y, int rotate, int flags) {
    fpdf::ApiLock lock;
    if (!render_checked(bitmap, page) || size_x <= 0 || size_y <= 0) return;
    fpdf::PageGeometry g;
    if (!fpdf::page_geometry(ctx(), page->dict, &g)) return;
    fz_matrix m = fpdf::display_matrix(g, start_x, start_y, size_x, size_y, rotate);
    fz_irect target = fz_make_irect(start_x, start_y, start_x + size_x, start_y + size_y);
    fz_irect clip = fz_intersect_irect(target, page_box_pixels(g, m));
    fpdf::render_into_bitmap(bitmap, page, m, clip, flags, draw_page, nullptr);
}

FPDF_EXPORT void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *matrix,
                                                 const FS_RECTF *clipping, int flags) {
    fpdf::ApiLock lock;
    if (!render_checked(bitmap, page)) return;
    fpdf::PageGeometry g;
    if (!fpdf::page_geometry(ctx(), page->dict, &g)) return;
    // The page at its displayed size in points (unit square scaled exactly,
    // not to rounded pixels), then the caller's matrix.
    fz_matrix m = fz_concat(fpdf::display_matrix(g, 0, 0, 1, 1, 0), fz_scale(g.width, g.height));
    if (matrix) m = fz_concat(m, fz_make_matrix(matrix->a, matrix->b, matrix->c, matrix->d, matrix->e, matrix->f));
    fz_irect clip = fz_make_irect(0, 0, bitmap->width, bitmap->height);
    if (clipping) {
        fz_rect r = fz_make_rect(std::min(clipping->left, clipping->right), std::min(clipping->top, clipping->bottom),
                                 std::max(clipping->left, clipping->right), std::max(clipping->top, clipping->bottom));
        clip = fz_intersect_irect(clip, fz_round_rect(r));
    }
    clip = fz_intersect_irect(clip, page_box_pixels(g, m));
    fpdf::render_into_bitmap(bitmap, page, m, clip, flags, draw_page, nullptr);
}

FPDF_EXPORT FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                        int rotate, double page_x, double page_y, int *device_x, int *device_y) {
    fpdf::ApiLock lock;
    fz_context *c = ctx();
    if (!c || !fpdf::page_valid(page) || !device_x || !device_y) return 0;
    fpdf::PageGeometry g;
    if (!fpdf::page_geometry(c, page->dict, &g)) return 0;
    fz_matrix m = fpdf::display_matrix(g, start_x, start_y, size_x, size_y, rotate);
    double x = m.a * page_x + m.c * page_y + m.e;
    double y = m.b * page_x + m.d * page_y + m.f;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 2e9 || std::fabs(y) > 2e9) return 0;
    *device_x = static_cast<int>(std::lround(x));
    *device_y = static_cast<int>(std::lround(y));
    return 1;
}

}  // extern "C"
