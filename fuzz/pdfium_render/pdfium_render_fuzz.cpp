// Arbitrary bytes through open, page load, geometry and rendering: whatever
// the input, the library returns failure values and never crashes or hangs.
#include <cstddef>
#include <cstdint>

#include "pdfium_api.h"

namespace {

constexpr int kMaxPages = 3;
constexpr int kSize = 64;

void exercise_page(FPDF_DOCUMENT doc, int index) {
    FS_SIZEF size;
    FPDF_GetPageSizeByIndexF(doc, index, &size);
    FPDF_PAGE page = FPDF_LoadPage(doc, index);
    if (!page) return;
    FPDFPage_HasTransparency(page);
    int x, y;
    FPDF_PageToDevice(page, 0, 0, kSize, kSize, 1, 10.0, 10.0, &x, &y);
    FPDF_BITMAP bmp = FPDFBitmap_Create(kSize, kSize, 1);
    if (bmp) {
        FPDFBitmap_FillRect(bmp, 0, 0, kSize, kSize, 0x00FFFFFF);
        FPDF_RenderPageBitmap(bmp, page, 0, 0, kSize, kSize, index % 4, FPDF_ANNOT);
        FS_MATRIX m = {0.5f, 0.1f, -0.1f, 0.5f, 3, 4};
        FS_RECTF clip = {0, 0, kSize / 2.0f, kSize / 2.0f};
        FPDF_RenderPageBitmapWithMatrix(bmp, page, &m, &clip, FPDF_ANNOT | FPDF_PRINTING);
        FPDFBitmap_Destroy(bmp);
    }
    int annots = FPDFPage_GetAnnotCount(page);
    for (int i = 0; i < annots && i < 8; ++i) {
        FPDF_ANNOTATION a = FPDFPage_GetAnnot(page, i);
        FPDFAnnot_GetSubtype(a);
        FPDFPage_CloseAnnot(a);
    }
    FPDF_ClosePage(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool initialised = [] {
        FPDF_InitLibrary();
        return true;
    }();
    (void)initialised;
    FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(data, size, nullptr);
    if (!doc) return 0;
    int count = FPDF_GetPageCount(doc);
    for (int i = 0; i < count && i < kMaxPages; ++i) exercise_page(doc, i);
    unsigned short label[64];
    FPDF_GetPageLabel(doc, 0, label, sizeof label);
    FPDF_GetSignatureCount(doc);
    FPDF_GetFormType(doc);
    FPDF_CloseDocument(doc);
    return 0;
}
