// New path and image objects, their drawing once appended to an
// annotation, and the pixels of image objects.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pdf_fixture.h"

using pdf_fixture::Doc;
using pdf_fixture::one_page;
using pdf_fixture::stream;

namespace {

// A page of 200 x 200 with no content.
std::string blank_page() {
    return one_page("", "", {}, "/MediaBox [0 0 200 200]");
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(FPDF_BITMAP bmp, int x, int y) {
    auto* p = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bmp)) + y * FPDFBitmap_GetStride(bmp) + x * 4;
    return {p[2], p[1], p[0]};
}

FPDF_BITMAP render(FPDF_PAGE page) {
    FPDF_BITMAP bmp = FPDFBitmap_Create(200, 200, 0);
    FPDFBitmap_FillRect(bmp, 0, 0, 200, 200, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 200, 200, 0, FPDF_ANNOT);
    return bmp;
}

FPDF_ANNOTATION new_annot(FPDF_PAGE page, int subtype, float l, float b, float r, float t) {
    FPDF_ANNOTATION annot = FPDFPage_CreateAnnot(page, subtype);
    FS_RECTF rect{l, t, r, b};
    EXPECT_TRUE(FPDFAnnot_SetRect(annot, &rect));
    return annot;
}

// An image XObject of 2 x 1 RGB pixels: red, blue.
std::string red_blue_image() {
    return stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                  std::string("\xFF\x00\x00\x00\x00\xFF", 6));
}

}  // namespace

TEST(NewObjects, PathBuildingAndDrawMode) {
    FPDF_InitLibrary();
    FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(10, 20);
    ASSERT_TRUE(path);
    EXPECT_EQ(FPDFPageObj_GetType(path), FPDF_PAGEOBJ_PATH);
    int fill = -1;
    FPDF_BOOL stroke = 1;
    ASSERT_TRUE(FPDFPath_GetDrawMode(path, &fill, &stroke));
    EXPECT_EQ(fill, 0);
    EXPECT_FALSE(stroke);
    EXPECT_TRUE(FPDFPath_LineTo(path, 30, 20));
    EXPECT_TRUE(FPDFPath_BezierTo(path, 35, 25, 35, 35, 30, 40));
    EXPECT_TRUE(FPDFPath_MoveTo(path, 0, 0));
    EXPECT_TRUE(FPDFPath_LineTo(path, 5, 5));
    EXPECT_FALSE(FPDFPath_SetDrawMode(path, 3, 0));
    EXPECT_TRUE(FPDFPath_SetDrawMode(path, FPDF_FILLMODE_ALTERNATE, 1));
    ASSERT_TRUE(FPDFPath_GetDrawMode(path, &fill, &stroke));
    EXPECT_EQ(fill, FPDF_FILLMODE_ALTERNATE);
    EXPECT_TRUE(stroke);
    float l, b, r, t;
    ASSERT_TRUE(FPDFPageObj_GetBounds(path, &l, &b, &r, &t));
    EXPECT_NEAR(l, -0.5, 0.01);
    EXPECT_NEAR(t, 40.5, 0.01);
    FPDFPageObj_Destroy(path);

    FPDF_PAGEOBJECT image = FPDFPageObj_NewImageObj(nullptr);
    EXPECT_EQ(image, nullptr);
    EXPECT_FALSE(FPDFPath_LineTo(nullptr, 1, 1));
}

TEST(NewObjects, SignatureStrokeDrawsInsideItsAnnotation) {
    Doc d(blank_page());
    ASSERT_TRUE(d.page());
    FPDF_ANNOTATION annot = new_annot(d.page(), FPDF_ANNOT_INK, 50, 50, 150, 150);
    ASSERT_TRUE(annot);
    FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(60, 100);
    ASSERT_TRUE(FPDFPath_LineTo(path, 140, 100));
    ASSERT_TRUE(FPDFPath_SetDrawMode(path, FPDF_FILLMODE_NONE, 1));
    ASSERT_TRUE(FPDFPageObj_SetStrokeColor(path, 255, 0, 0, 255));
    ASSERT_TRUE(FPDFPageObj_SetStrokeWidth(path, 6));
    ASSERT_TRUE(FPDFPageObj_SetLineCap(path, 1));
    ASSERT_TRUE(FPDFAnnot_AppendObject(annot, path));
    // Now owned by the annotation: Destroy leaves it alone.
    FPDFPageObj_Destroy(path);
    EXPECT_EQ(FPDFPageObj_GetType(path), FPDF_PAGEOBJ_PATH);
    FPDFPage_CloseAnnot(annot);

    FPDF_BITMAP bmp = render(d.page());
    Rgb on = pixel(bmp, 100, 100);  // page y 100 = device row 100
    EXPECT_GT(on.r, 200);
    EXPECT_LT(on.g, 60);
    Rgb off = pixel(bmp, 100, 80);
    EXPECT_GT(off.g, 200);
    FPDFBitmap_Destroy(bmp);
}

TEST(NewObjects, PictureDrawsWhereItsMatrixPutsIt) {
    Doc d(blank_page());
    FPDF_ANNOTATION annot = new_annot(d.page(), FPDF_ANNOT_STAMP, 10, 140, 90, 190);
    FPDF_PAGEOBJECT image = FPDFPageObj_NewImageObj(d.doc());
    ASSERT_TRUE(image);
    // 2 x 2 opaque blue picture.
    FPDF_BITMAP pic = FPDFBitmap_Create(2, 2, 1);
    FPDFBitmap_FillRect(pic, 0, 0, 2, 2, 0xFF0000FF);
    ASSERT_TRUE(FPDFImageObj_SetBitmap(nullptr, 0, image, pic));
    FPDFBitmap_Destroy(pic);
    FS_MATRIX m{40, 0, 0, 20, 20, 150};
    ASSERT_TRUE(FPDFPageObj_SetMatrix(image, &m));
    ASSERT_TRUE(FPDFAnnot_AppendObject(annot, image));
    FPDFPage_CloseAnnot(annot);

    FPDF_BITMAP bmp = render(d.page());
    Rgb in = pixel(bmp, 40, 40);  // page (40, 160)
    EXPECT_LT(in.r, 40);
    EXPECT_GT(in.b, 200);
    Rgb beside = pixel(bmp, 80, 40);  // inside the stamp, outside the picture
    EXPECT_GT(beside.r, 200);
    FPDFBitmap_Destroy(bmp);
}

TEST(NewObjects, AppendedObjectsSurviveASaveThatQpdfAccepts) {
    Doc d(blank_page());
    FPDF_ANNOTATION annot = new_annot(d.page(), FPDF_ANNOT_STAMP, 10, 10, 100, 100);
    FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(20, 20);
    FPDFPath_BezierTo(path, 30, 60, 60, 60, 90, 20);
    FPDFPath_SetDrawMode(path, FPDF_FILLMODE_WINDING, 1);
    FPDFPageObj_SetStrokeColor(path, 0, 0, 0, 128);  // translucent: needs a transparency state
    ASSERT_TRUE(FPDFAnnot_AppendObject(annot, path));
    FPDF_PAGEOBJECT image = FPDFPageObj_NewImageObj(d.doc());
    FPDF_BITMAP pic = FPDFBitmap_Create(3, 3, 1);
    FPDFBitmap_FillRect(pic, 0, 0, 3, 3, 0x8000FF00);  // half transparent: soft mask
    ASSERT_TRUE(FPDFImageObj_SetBitmap(nullptr, 0, image, pic));
    FPDFBitmap_Destroy(pic);
    ASSERT_TRUE(FPDFAnnot_AppendObject(annot, image));
    FPDFPage_CloseAnnot(annot);

    struct Writer : FPDF_FILEWRITE {
        std::string bytes;
    } w;
    w.version = 1;
    w.WriteBlock = [](FPDF_FILEWRITE* self, const void* data, unsigned long size) -> int {
        static_cast<Writer*>(self)->bytes.append(static_cast<const char*>(data), size);
        return 1;
    };
    ASSERT_TRUE(FPDF_SaveAsCopy(d.doc(), &w, FPDF_NO_INCREMENTAL));
    std::string file = testing::TempDir() + "/newobj_saved_" + std::to_string(::getpid()) + ".pdf";
    std::ofstream(file, std::ios::binary) << w.bytes;
    std::string cmd = "qpdf --check '" + file + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(w.bytes.find("/SMask"), std::string::npos);
    EXPECT_NE(w.bytes.find("/FlateDecode"), std::string::npos);  // the pixels are compressed
    std::remove(file.c_str());
}

TEST(ImageObjects, RenderedBitmapSizesFollowTheMatrix) {
    struct Case {
        FS_MATRIX m;
        int w, h;
        // Where red and blue land: sample points (x, y) in the bitmap.
        int red_x, red_y, blue_x, blue_y;
    } cases[] = {
        {{40, 0, 0, 20, 0, 0}, 40, 20, 10, 10, 30, 10},     // plain
        {{-40, 0, 0, 20, 100, 0}, 40, 20, 30, 10, 10, 10},  // mirrored left-right
        {{0, 20, -40, 0, 0, 0}, 40, 20, 20, 15, 20, 5},     // quarter turn: red at the bottom
        {{40, 0, 0, -20, 0, 20}, 40, 20, 10, 10, 30, 10},   // flipped upside down
        {{0.2f, 0, 0, 0.2f, 5, 5}, 1, 1, -1, -1, -1, -1},   // tiny: one pixel
    };
    Doc d(one_page("q 40 0 0 20 0 0 cm /Im0 Do Q", "/XObject << /Im0 6 0 R >>", {red_blue_image()}));
    FPDF_PAGEOBJECT image = FPDFPage_GetObject(d.page(), 0);
    ASSERT_EQ(FPDFPageObj_GetType(image), FPDF_PAGEOBJ_IMAGE);
    for (const Case& c : cases) {
        ASSERT_TRUE(FPDFPageObj_SetMatrix(image, &c.m));
        FPDF_BITMAP bmp = FPDFImageObj_GetRenderedBitmap(d.doc(), d.page(), image);
        ASSERT_TRUE(bmp);
        EXPECT_EQ(FPDFBitmap_GetFormat(bmp), FPDFBitmap_BGRA);
        EXPECT_EQ(FPDFBitmap_GetWidth(bmp), c.w) << c.m.a << " " << c.m.b;
        EXPECT_EQ(FPDFBitmap_GetHeight(bmp), c.h) << c.m.a << " " << c.m.b;
        if (c.red_x >= 0) {
            Rgb red = pixel(bmp, c.red_x, c.red_y);
            Rgb blue = pixel(bmp, c.blue_x, c.blue_y);
            EXPECT_GT(red.r, 200) << c.m.a << " " << c.m.b;
            EXPECT_LT(red.b, 60) << c.m.a << " " << c.m.b;
            EXPECT_GT(blue.b, 200) << c.m.a << " " << c.m.b;
            EXPECT_LT(blue.r, 60) << c.m.a << " " << c.m.b;
        }
        FPDFBitmap_Destroy(bmp);
    }
}

TEST(ImageObjects, SoftMaskLeavesTransparentPixels) {
    Doc d(one_page("q 10 0 0 10 0 0 cm /Im0 Do Q", "/XObject << /Im0 6 0 R >>",
                   {stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /SMask 7 0 R",
                           std::string(6, '\x00')),
                    stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8",
                           std::string("\xFF\x00", 2))}));
    FPDF_BITMAP bmp = FPDFImageObj_GetRenderedBitmap(d.doc(), d.page(), FPDFPage_GetObject(d.page(), 0));
    ASSERT_TRUE(bmp);
    auto* p = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bmp));
    int stride = FPDFBitmap_GetStride(bmp);
    EXPECT_GT(p[5 * stride + 1 * 4 + 3], 200);  // left half opaque
    EXPECT_LT(p[5 * stride + 8 * 4 + 3], 50);   // right half transparent
    FPDFBitmap_Destroy(bmp);
}

TEST(ImageObjects, OwnPixelsAndMetadata) {
    Doc d(one_page("/Span << /MCID 7 >> BDC q 40 0 0 20 0 0 cm /Im0 Do Q EMC q 10 0 0 10 0 0 cm /Im1 Do Q",
                   "/XObject << /Im0 6 0 R /Im1 7 0 R >>",
                   {red_blue_image(),
                    stream("/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8",
                           std::string("\x00\x40\x80\xC0\xE0\xFF", 6))}));
    FPDF_PAGEOBJECT rgb = FPDFPage_GetObject(d.page(), 0);
    FPDF_BITMAP bmp = FPDFImageObj_GetBitmap(rgb);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(FPDFBitmap_GetFormat(bmp), FPDFBitmap_BGR);
    EXPECT_EQ(FPDFBitmap_GetWidth(bmp), 2);
    EXPECT_EQ(FPDFBitmap_GetHeight(bmp), 1);
    auto* p = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bmp));
    EXPECT_EQ(p[2], 255);  // red in B,G,R order
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[3], 255);  // then blue
    FPDFBitmap_Destroy(bmp);

    FPDF_PAGEOBJECT gray = FPDFPage_GetObject(d.page(), 1);
    bmp = FPDFImageObj_GetBitmap(gray);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(FPDFBitmap_GetFormat(bmp), FPDFBitmap_Gray);
    p = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bmp));
    EXPECT_EQ(p[1], 0x40);
    EXPECT_EQ(p[FPDFBitmap_GetStride(bmp) + 2], 0xFF);
    FPDFBitmap_Destroy(bmp);

    FPDF_IMAGEOBJ_METADATA m;
    ASSERT_TRUE(FPDFImageObj_GetImageMetadata(rgb, d.page(), &m));
    EXPECT_EQ(m.width, 2u);
    EXPECT_EQ(m.height, 1u);
    EXPECT_FLOAT_EQ(m.horizontal_dpi, 3.6f);  // 2 pixels over 40 points
    EXPECT_FLOAT_EQ(m.vertical_dpi, 3.6f);
    EXPECT_EQ(m.bits_per_pixel, 24u);
    EXPECT_EQ(m.colorspace, 2);
    EXPECT_EQ(m.marked_content_id, 7);
    ASSERT_TRUE(FPDFImageObj_GetImageMetadata(gray, d.page(), &m));
    EXPECT_EQ(m.colorspace, 1);
    EXPECT_EQ(m.bits_per_pixel, 8u);
    EXPECT_EQ(m.marked_content_id, -1);

    EXPECT_EQ(FPDFImageObj_GetBitmap(nullptr), nullptr);
    EXPECT_FALSE(FPDFImageObj_GetImageMetadata(nullptr, d.page(), &m));
}
