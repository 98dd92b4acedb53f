// FPDF_RenderPageBitmap*, FPDF_PageToDevice and the pixel rules for drawing
// into caller bitmaps.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words assume little-endian byte order");

namespace {

using fpdf::ctx;

// What drawing must put back afterwards. Fully transparent pixels are cleared
// to 0 for premultiplied drawing; those still transparent after drawing were
// not drawn on (drawing never lowers alpha) and get their colour back.
struct RegionInfo {
    bool translucent = false;  // some pixel was not opaque before drawing
    uint32_t colour = 0;       // colour of the transparent pixels met first (B,G,R word)
    // From this pixel index on (row-major within the region) transparent
    // pixels had differing colours, kept in originals; before it they all had
    // `colour`. npos: one colour throughout.
    size_t mixed_from = npos;
    std::vector<uint32_t> originals;
    static constexpr size_t npos = static_cast<size_t>(-1);
};

inline uint32_t load(const unsigned char *p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store(unsigned char *p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }

// Straight colour from premultiplied c at alpha a: table[a][c], exact rounding.
const unsigned char (&unpremultiply_table())[256][256] {
    static const auto *table = [] {
        auto *t = new unsigned char[256][256];
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) {
                unsigned v = a ? (c * 255u + a / 2) / a : 0;
                t[a][c] = static_cast<unsigned char>(v > 255 ? 255 : v);
            }
        return t;
    }();
    return *reinterpret_cast<const unsigned char(*)[256][256]>(table);
}

// Alpha bytes of a run of pixel words: all of them ANDed and ORed together.
// Written as a plain reduction so the compiler vectorises it.
constexpr int kChunk = 16;
inline void alpha_summary(const unsigned char *p, int n, uint32_t *all, uint32_t *any) noexcept {
    uint32_t a = ~0u, o = 0;
    for (int k = 0; k < n; ++k) {
        uint32_t v = load(p + 4 * k);
        a &= v;
        o |= v;
    }
    *all = a;
    *any = o;
}

// Alpha formats are drawn premultiplied; BGRx is made opaque. Also notes the
// colour of transparent pixels so it can be put back after drawing. Runs of
// opaque or all-zero pixels (the usual buffers) are skipped chunk by chunk.
void prepare(fpdf_bitmap *bmp, fz_irect r, RegionInfo *info) noexcept {
    if (bmp->format == FPDFBitmap_BGRx) {
        const uint32_t opaque = 0xFFu << 24;  // byte 3 of a little-endian word
        for (int y = r.y0; y < r.y1; ++y) {
            unsigned char *p = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride + r.x0 * 4;
            for (int x = r.x0; x < r.x1; ++x, p += 4) store(p, load(p) | opaque);
        }
        return;
    }
    if (bmp->format != FPDFBitmap_BGRA) return;
    bool seen = false;
    const int width = r.x1 - r.x0;
    for (int y = r.y0; y < r.y1; ++y) {
        unsigned char *row = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride + r.x0 * 4;
        size_t row_index = static_cast<size_t>(y - r.y0) * width;
        for (int x = 0; x < width; x += kChunk) {
            unsigned char *p = row + 4 * x;
            int n = std::min(kChunk, width - x);
            uint32_t all, any;
            alpha_summary(p, n, &all, &any);
            if ((all >> 24) == 255) continue;  // opaque run
            info->translucent = true;
            // A cleared run needs no record when cleared pixels are what we
            // would restore anyway (originals start at 0).
            bool mixed = info->mixed_from != RegionInfo::npos;
            if (any == 0 && (!seen || info->colour == 0 || mixed)) {
                seen = true;
                continue;
            }
            for (int k = 0; k < n; ++k, p += 4) {
                uint32_t v = load(p);
                uint32_t a = v >> 24;
                if (a == 255) continue;
                if (a == 0) {
                    uint32_t c = v & 0xFFFFFFu;
                    size_t index = row_index + x + k;
                    if (!seen) {
                        info->colour = c;
                        seen = true;
                    } else if (info->mixed_from == RegionInfo::npos && c != info->colour) {
                        try {
                            info->originals.assign(static_cast<size_t>(width) * (r.y1 - r.y0), 0);
                            info->mixed_from = index;
                        } catch (...) {
                            // No memory for the record: these pixels keep no colour.
                        }
                    }
                    if (info->mixed_from != RegionInfo::npos) info->originals[index] = c;
                    if (c) store(p, 0);
                } else {
                    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
                    store(p, mul(v & 0xFF) | mul((v >> 8) & 0xFF) << 8 | mul((v >> 16) & 0xFF) << 16 | (a << 24));
                }
            }
        }
    }
}

// Back to straight alpha, and the transparent pixels' colours restored.
// Drawing never lowers alpha, so a region that was opaque needs nothing.
void finish(fpdf_bitmap *bmp, fz_irect r, const RegionInfo &info) noexcept {
    if (bmp->format != FPDFBitmap_BGRA || !info.translucent) return;
    const auto &table = unpremultiply_table();
    const bool mixed = info.mixed_from != RegionInfo::npos;
    const bool restore = info.colour != 0 || mixed;
    const int width = r.x1 - r.x0;
    for (int y = r.y0; y < r.y1; ++y) {
        unsigned char *row = bmp->buffer + static_cast<ptrdiff_t>(y) * bmp->stride + r.x0 * 4;
        size_t row_index = static_cast<size_t>(y - r.y0) * width;
        for (int x = 0; x < width; x += kChunk) {
            unsigned char *p = row + 4 * x;
            int n = std::min(kChunk, width - x);
            uint32_t all, any;
            alpha_summary(p, n, &all, &any);
            if ((all >> 24) == 255) continue;            // opaque run
            if ((any >> 24) == 0 && !restore) continue;  // still clear, colour already 0
            for (int k = 0; k < n; ++k, p += 4) {
                uint32_t v = load(p);
                uint32_t a = v >> 24;
                if (a == 255) continue;
                if (a == 0) {
                    size_t index = row_index + x + k;
                    uint32_t c = mixed && index >= info.mixed_from ? info.originals[index] : info.colour;
                    if (c) store(p, c);
                } else {
                    const unsigned char *t = table[a];
                    store(p, static_cast<uint32_t>(t[v & 0xFF]) | static_cast<uint32_t>(t[(v >> 8) & 0xFF]) << 8 |
                                 static_cast<uint32_t>(t[(v >> 16) & 0xFF]) << 16 | (a << 24));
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

    RegionInfo info;
    prepare(bmp, region, &info);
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
