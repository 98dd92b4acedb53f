// FPDF_BITMAP: plain memory owned by us or by the caller. No shared state,
// so these functions may be called without the library lock.
#include "bitmap.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace fpdf {

int bitmap_bytes_per_pixel(int format) noexcept {
    switch (format) {
        case FPDFBitmap_Gray: return 1;
        case FPDFBitmap_BGR: return 3;
        case FPDFBitmap_BGRx:
        case FPDFBitmap_BGRA: return 4;
        default: return 0;
    }
}

}  // namespace fpdf

extern "C" {

FPDF_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void *first_scan, int stride) {
    int bpp = fpdf::bitmap_bytes_per_pixel(format);
    if (width <= 0 || height <= 0 || bpp == 0) return nullptr;
    // Guard the largest pixel size so no later computation overflows.
    if (static_cast<int64_t>(width) * height * 4 > INT_MAX) return nullptr;
    int64_t min_stride = static_cast<int64_t>(width) * bpp;
    if (first_scan) {
        if (stride < min_stride) return nullptr;
    } else if (stride <= 0) {
        stride = static_cast<int>((min_stride + 3) / 4 * 4);
    } else if (stride < min_stride) {
        return nullptr;
    }
    if (static_cast<int64_t>(stride) * height > INT_MAX) return nullptr;

    auto *bitmap = new (std::nothrow) fpdf_bitmap;
    if (!bitmap) return nullptr;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = stride;
    bitmap->format = format;
    if (first_scan) {
        bitmap->buffer = static_cast<unsigned char *>(first_scan);
        bitmap->owns_buffer = false;
    } else {
        bitmap->buffer = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(stride) * height, 1));
        if (!bitmap->buffer) {
            delete bitmap;
            return nullptr;
        }
        bitmap->owns_buffer = true;
    }
    return bitmap;
}

FPDF_EXPORT FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha) {
    return FPDFBitmap_CreateEx(width, height, alpha ? FPDFBitmap_BGRA : FPDFBitmap_BGRx, nullptr, 0);
}

FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
    if (!bitmap) return;
    if (bitmap->owns_buffer) std::free(bitmap->buffer);
    delete bitmap;
}

FPDF_EXPORT void *FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap ? bitmap->buffer : nullptr; }
FPDF_EXPORT int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap) { return bitmap ? bitmap->width : 0; }
FPDF_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) { return bitmap ? bitmap->height : 0; }
FPDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap ? bitmap->stride : 0; }
FPDF_EXPORT int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap) {
    return bitmap ? bitmap->format : FPDFBitmap_Unknown;
}

FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                          FPDF_DWORD color) {
    if (!bitmap || !bitmap->buffer || width <= 0 || height <= 0) return 0;
    int64_t x0 = left < 0 ? 0 : left;
    int64_t y0 = top < 0 ? 0 : top;
    int64_t x1 = static_cast<int64_t>(left) + width;
    int64_t y1 = static_cast<int64_t>(top) + height;
    if (x1 > bitmap->width) x1 = bitmap->width;
    if (y1 > bitmap->height) y1 = bitmap->height;
    if (x0 >= x1 || y0 >= y1) return 1;  // nothing inside the bitmap to fill

    unsigned char a = static_cast<unsigned char>((color >> 24) & 0xFF);
    unsigned char r = static_cast<unsigned char>((color >> 16) & 0xFF);
    unsigned char g = static_cast<unsigned char>((color >> 8) & 0xFF);
    unsigned char b = static_cast<unsigned char>(color & 0xFF);
    unsigned char pixel[4] = {b, g, r, a};
    int bpp = fpdf::bitmap_bytes_per_pixel(bitmap->format);
    if (bitmap->format == FPDFBitmap_Gray) pixel[0] = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
    if (bitmap->format == FPDFBitmap_BGRx) pixel[3] = 0xFF;
    // Fill the first row pixel by pixel, then copy it to the others.
    unsigned char *first = bitmap->buffer + y0 * bitmap->stride + x0 * bpp;
    size_t row_bytes = static_cast<size_t>(x1 - x0) * bpp;
    if (bpp == 4) {
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        for (int64_t x = 0; x < x1 - x0; ++x) std::memcpy(first + x * 4, &value, 4);
    } else {
        for (int64_t x = 0; x < x1 - x0; ++x) std::memcpy(first + x * bpp, pixel, bpp);
    }
    for (int64_t y = y0 + 1; y < y1; ++y) std::memcpy(bitmap->buffer + y * bitmap->stride + x0 * bpp, first, row_bytes);
    return 1;
}

}  // extern "C"
