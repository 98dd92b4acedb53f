// Page boxes, rotation, displayed sizes and the display matrix.
#include <gtest/gtest.h>

#include <string>

#include "pdf_fixture.h"

namespace {

using fixture::Doc;

struct GeometryCase {
    const char *page_keys;
    float width, height;        // displayed
    float left, bottom, right, top;  // page box
    int rotation;
};

TEST(PageGeometry, BoxesRotationAndSizes) {
    const GeometryCase cases[] = {
        {"/MediaBox [0 0 200 300]", 200, 300, 0, 0, 200, 300, 0},
        {"/MediaBox [200 300 0 0]", 200, 300, 0, 0, 200, 300, 0},  // normalised
        {"/MediaBox [0 0 200 300] /Rotate 90", 300, 200, 0, 0, 200, 300, 1},
        {"/MediaBox [0 0 200 300] /Rotate 180", 200, 300, 0, 0, 200, 300, 2},
        {"/MediaBox [0 0 200 300] /Rotate 270", 300, 200, 0, 0, 200, 300, 3},
        {"/MediaBox [0 0 200 300] /Rotate -90", 300, 200, 0, 0, 200, 300, 3},
        {"/MediaBox [0 0 200 300] /Rotate 45", 200, 300, 0, 0, 200, 300, 0},
        {"/MediaBox [0 0 200 300] /Rotate 450", 300, 200, 0, 0, 200, 300, 1},
        {"/MediaBox [0 0 200 300] /UserUnit 2", 200, 300, 0, 0, 200, 300, 0},  // user unit ignored
        {"/MediaBox [0 0 200 300] /CropBox [10 20 110 220]", 100, 200, 10, 20, 110, 220, 0},
        {"/MediaBox [0 0 200 300] /CropBox [150 250 400 400]", 50, 50, 150, 250, 200, 300, 0},
        {"/MediaBox [0 0 200 300] /CropBox [500 500 600 600]", 200, 300, 0, 0, 200, 300, 0},  // no overlap
        {"/MediaBox [0 0 200 300] /CropBox [10 10 10 10]", 200, 300, 0, 0, 200, 300, 0},      // empty
        {"", 612, 792, 0, 0, 612, 792, 0},                                                    // missing
        {"/MediaBox [0 0 0 0]", 612, 792, 0, 0, 612, 792, 0},
        {"/MediaBox (junk)", 612, 792, 0, 0, 612, 792, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page_keys);
        Doc doc(fixture::one_page(c.page_keys, ""));
        ASSERT_TRUE(doc);
        FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
        ASSERT_NE(page, nullptr);
        EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(page), c.width);
        EXPECT_FLOAT_EQ(FPDF_GetPageHeightF(page), c.height);
        EXPECT_EQ(FPDFPage_GetRotation(page), c.rotation);
        FS_RECTF box;
        ASSERT_TRUE(FPDF_GetPageBoundingBox(page, &box));
        EXPECT_FLOAT_EQ(box.left, c.left);
        EXPECT_FLOAT_EQ(box.bottom, c.bottom);
        EXPECT_FLOAT_EQ(box.right, c.right);
        EXPECT_FLOAT_EQ(box.top, c.top);
        FS_SIZEF size;
        ASSERT_TRUE(FPDF_GetPageSizeByIndexF(doc.get(), 0, &size));
        EXPECT_FLOAT_EQ(size.width, c.width);
        EXPECT_FLOAT_EQ(size.height, c.height);
        FPDF_ClosePage(page);
    }
}

TEST(PageGeometry, InheritedKeysAndStoredMediaBox) {
    std::string bytes = fixture::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 400 100] /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R >>",
    });
    Doc doc(bytes);
    FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(FPDFPage_GetRotation(page), 1);
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(page), 100);
    float l, b, r, t;
    ASSERT_TRUE(FPDFPage_GetMediaBox(page, &l, &b, &r, &t));
    EXPECT_FLOAT_EQ(r, 400);
    FPDF_ClosePage(page);

    Doc no_box(fixture::one_page("", ""));
    page = FPDF_LoadPage(no_box.get(), 0);
    EXPECT_FALSE(FPDFPage_GetMediaBox(page, &l, &b, &r, &t));  // not defaulted
    FPDF_ClosePage(page);
}

TEST(PageGeometry, SettersWriteThePageDictionary) {
    Doc doc(fixture::one_page("/MediaBox [0 0 200 300]", ""));
    FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
    FPDFPage_SetRotation(page, 3);
    EXPECT_EQ(FPDFPage_GetRotation(page), 3);
    FPDFPage_SetRotation(page, 4);  // ignored
    EXPECT_EQ(FPDFPage_GetRotation(page), 3);
    FPDFPage_SetMediaBox(page, 0, 0, 100, 50);
    FPDFPage_SetCropBox(page, 10, 0, 60, 50);
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(page), 50);   // rotated: crop height
    EXPECT_FLOAT_EQ(FPDF_GetPageHeightF(page), 50);  // crop width
    FS_RECTF box;
    ASSERT_TRUE(FPDF_GetPageBoundingBox(page, &box));
    EXPECT_FLOAT_EQ(box.left, 10);
    EXPECT_FLOAT_EQ(box.right, 60);
    FPDF_ClosePage(page);
}

// Where the box's upper-left corner (x0, y1) and lower-right corner (x1, y0)
// land in the device rectangle (10, 20, 100 x 50) for each total rotation.
TEST(PageGeometry, PageToDeviceCornersPerRotation) {
    struct Case {
        const char *keys;
        int extra_rotation;
        int ul_x, ul_y, lr_x, lr_y;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 200 400]", 0, 10, 20, 110, 70},
        {"/MediaBox [0 0 200 400]", 1, 110, 20, 10, 70},
        {"/MediaBox [0 0 200 400]", 2, 110, 70, 10, 20},
        {"/MediaBox [0 0 200 400]", 3, 10, 70, 110, 20},
        {"/MediaBox [0 0 200 400] /Rotate 90", 0, 110, 20, 10, 70},
        {"/MediaBox [0 0 200 400] /Rotate 270", 2, 110, 20, 10, 70},  // (3 + 2) mod 4 = 1
        {"/MediaBox [0 0 200 400] /Rotate -90", 0, 10, 70, 110, 20},
        {"/MediaBox [0 0 200 400] /UserUnit 3", 0, 10, 20, 110, 70},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " +" + std::to_string(c.extra_rotation));
        Doc doc(fixture::one_page(c.keys, ""));
        FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
        ASSERT_NE(page, nullptr);
        int x = 0, y = 0;
        ASSERT_TRUE(FPDF_PageToDevice(page, 10, 20, 100, 50, c.extra_rotation, 0, 400, &x, &y));
        EXPECT_EQ(x, c.ul_x);
        EXPECT_EQ(y, c.ul_y);
        ASSERT_TRUE(FPDF_PageToDevice(page, 10, 20, 100, 50, c.extra_rotation, 200, 0, &x, &y));
        EXPECT_EQ(x, c.lr_x);
        EXPECT_EQ(y, c.lr_y);
        FPDF_ClosePage(page);
    }
}

TEST(PageGeometry, PageToDeviceUsesTheCropBoxAndRounds) {
    Doc doc(fixture::one_page("/MediaBox [0 0 200 400] /CropBox [100 100 200 300]", ""));
    FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
    int x = 0, y = 0;
    ASSERT_TRUE(FPDF_PageToDevice(page, 0, 0, 100, 200, 0, 150.6, 200.4, &x, &y));
    EXPECT_EQ(x, 51);
    EXPECT_EQ(y, 100);
    EXPECT_FALSE(FPDF_PageToDevice(page, 0, 0, 100, 200, 0, 1, 1, nullptr, &y));
    FPDF_ClosePage(page);
}

}  // namespace
