// Renders every page of a file at a given resolution the way the page view
// does (a cleared 4-byte BGRA bitmap, contents and annotations, R,G,B,A byte
// order) and prints the wall time.
// Usage: pdfium_render_bench FILE.pdf [DPI] [REPEAT] [FORMAT]
// FORMAT is the bitmap format number (default 4, BGRA; 3 gives BGRx on white).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdfium_api.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf [DPI] [REPEAT]\n", argv[0]);
        return 2;
    }
    double dpi = argc > 2 ? std::atof(argv[2]) : 150.0;
    int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
    int format = argc > 4 ? std::atoi(argv[4]) : FPDFBitmap_BGRA;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    FPDF_InitLibrary();
    double best = 1e30;
    int pages = 0;
    for (int r = 0; r < repeat; ++r) {
        auto start = std::chrono::steady_clock::now();
        FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
        if (!doc) {
            std::fprintf(stderr, "cannot open %s (error %lu)\n", argv[1], FPDF_GetLastError());
            return 1;
        }
        pages = FPDF_GetPageCount(doc);
        for (int i = 0; i < pages; ++i) {
            FPDF_PAGE page = FPDF_LoadPage(doc, i);
            if (!page) continue;
            int w = static_cast<int>(FPDF_GetPageWidthF(page) * dpi / 72.0 + 0.5);
            int h = static_cast<int>(FPDF_GetPageHeightF(page) * dpi / 72.0 + 0.5);
            FPDF_BITMAP bmp = FPDFBitmap_CreateEx(w, h, format, nullptr, 0);
            if (format != FPDFBitmap_BGRA) FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFF);
            FPDF_RenderPageBitmap(bmp, page, 0, 0, w, h, 0, FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER);
            FPDFBitmap_Destroy(bmp);
            FPDF_ClosePage(page);
        }
        FPDF_CloseDocument(doc);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    std::printf("pages=%d dpi=%.0f best_seconds=%.4f\n", pages, dpi, best);
    return 0;
}
