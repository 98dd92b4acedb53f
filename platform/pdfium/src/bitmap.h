// The bitmap record behind FPDF_BITMAP: plain memory, no MuPDF, safe off-lock.
#pragma once

#include "pdfium_api.h"

struct fpdf_bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    int format = FPDFBitmap_Unknown;  // FPDFBitmap_Gray .. FPDFBitmap_BGRA
    unsigned char *buffer = nullptr;
    bool owns_buffer = false;
};

namespace fpdf {

// Bytes per pixel of a format (0 for an unknown one).
int bitmap_bytes_per_pixel(int format) noexcept;

}  // namespace fpdf
