// Rendering pages into caller bitmaps: pixel formats, byte order, straight
// alpha, untouched pixels, regions, rotation and annotations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace {

using fixture::Doc;

// Lower-left quarter red, upper-right quarter green, rest empty.
const char kQuarters[] = "1 0 0 rg 0 0 50 50 re f 0 1 0 rg 50 50 50 50 re f";

class Rendered {
public:
    Rendered(const std::string &page_keys, const std::string &content, const std::vector<std::string> &extra = {})
        : doc_(fixture::one_page(page_keys, content, extra)) {
        page_ = doc_ ? FPDF_LoadPage(doc_.get(), 0) : nullptr;
    }
    ~Rendered() {
        if (page_) FPDF_ClosePage(page_);
    }
    FPDF_PAGE page() const { return page_; }

private:
    Doc doc_;
    FPDF_PAGE page_ = nullptr;
};

const unsigned char *pixel(FPDF_BITMAP bmp, int x, int y) {
    int bpp = FPDFBitmap_GetFormat(bmp) == FPDFBitmap_Gray ? 1 : FPDFBitmap_GetFormat(bmp) == FPDFBitmap_BGR ? 3 : 4;
    return static_cast<const unsigned char *>(FPDFBitmap_GetBuffer(bmp)) + y * FPDFBitmap_GetStride(bmp) + x * bpp;
}

std::vector<int> px(FPDF_BITMAP bmp, int x, int y) {
    int n = FPDFBitmap_GetFormat(bmp) == FPDFBitmap_Gray ? 1 : FPDFBitmap_GetFormat(bmp) == FPDFBitmap_BGR ? 3 : 4;
    const unsigned char *p = pixel(bmp, x, y);
    return std::vector<int>(p, p + n);
}

TEST(Render, PixelFormatsAndByteOrder) {
    Rendered r("/MediaBox [0 0 100 100]", kQuarters);
    ASSERT_NE(r.page(), nullptr);
    struct Case {
        int format;
        int flags;
        std::vector<int> red, green, empty;
    };
    const Case cases[] = {
        {FPDFBitmap_BGRA, 0, {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}},
        {FPDFBitmap_BGRA, FPDF_REVERSE_BYTE_ORDER, {255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}},
        {FPDFBitmap_BGRx, 0, {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}},
        {FPDFBitmap_BGRx, FPDF_REVERSE_BYTE_ORDER, {255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}},
        {FPDFBitmap_BGR, 0, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}},
        {FPDFBitmap_BGR, FPDF_REVERSE_BYTE_ORDER, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.flags));
        FPDF_BITMAP bmp = FPDFBitmap_CreateEx(100, 100, c.format, nullptr, 0);
        ASSERT_NE(bmp, nullptr);
        ASSERT_TRUE(FPDFBitmap_FillRect(bmp, 0, 0, 100, 100, 0xFFFFFFFF));
        FPDF_RenderPageBitmap(bmp, r.page(), 0, 0, 100, 100, 0, c.flags);
        EXPECT_EQ(px(bmp, 10, 90), c.red);
        EXPECT_EQ(px(bmp, 90, 10), c.green);
        EXPECT_EQ(px(bmp, 90, 90), c.empty);
        FPDFBitmap_Destroy(bmp);
    }
    FPDF_BITMAP gray = FPDFBitmap_CreateEx(100, 100, FPDFBitmap_Gray, nullptr, 0);
    FPDFBitmap_FillRect(gray, 0, 0, 100, 100, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(gray, r.page(), 0, 0, 100, 100, 0, 0);
    EXPECT_NEAR(px(gray, 10, 90)[0], 77, 8);   // red's luminance
    EXPECT_NEAR(px(gray, 90, 10)[0], 150, 8);  // green's
    EXPECT_EQ(px(gray, 90, 90)[0], 255);
    FPDFBitmap_Destroy(gray);
}

TEST(Render, StraightAlphaOnTransparentBackground) {
    Rendered r("/MediaBox [0 0 10 10] /Resources << /ExtGState << /G << /ca 0.5 >> >> >>",
               "/G gs 1 0 0 rg 0 0 10 10 re f");
    FPDF_BITMAP bmp = FPDFBitmap_Create(10, 10, 1);
    FPDF_RenderPageBitmap(bmp, r.page(), 0, 0, 10, 10, 0, 0);
    auto p = px(bmp, 5, 5);
    EXPECT_NEAR(p[3], 128, 2);
    EXPECT_NEAR(p[2], 255, 2);  // colour not premultiplied
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[0], 0);
    // Flattened on white as the program does: c * a + 255 * (255 - a).
    int flat_green = (p[1] * p[3] + 255 * (255 - p[3])) / 255;
    EXPECT_NEAR(flat_green, 127, 2);
    FPDFBitmap_Destroy(bmp);
}

TEST(Render, UntouchedPixelsKeepTheirValue) {
    Rendered r("/MediaBox [0 0 100 100]", "0 0 1 rg 40 40 20 20 re f");
    FPDF_BITMAP bmp = FPDFBitmap_Create(100, 100, 1);
    // Transparent white stays transparent white where nothing is drawn.
    FPDFBitmap_FillRect(bmp, 0, 0, 100, 100, 0x00FFFFFF);
    // A partly transparent pixel outside the target rectangle is not touched at all.
    FPDFBitmap_FillRect(bmp, 0, 0, 1, 1, 0x80204060);
    FPDF_RenderPageBitmap(bmp, r.page(), 10, 10, 80, 80, 0, 0);
    EXPECT_EQ(px(bmp, 0, 0), (std::vector<int>{0x60, 0x40, 0x20, 0x80}));
    EXPECT_EQ(px(bmp, 20, 20), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(px(bmp, 50, 50), (std::vector<int>{255, 0, 0, 255}));

    // Transparent pixels of several colours each keep their own.
    FPDFBitmap_FillRect(bmp, 0, 0, 100, 100, 0x00FFFFFF);
    FPDFBitmap_FillRect(bmp, 0, 30, 100, 10, 0x00000000);
    FPDFBitmap_FillRect(bmp, 0, 70, 100, 10, 0x00123456);
    FPDF_RenderPageBitmap(bmp, r.page(), 0, 0, 100, 100, 0, 0);
    EXPECT_EQ(px(bmp, 5, 5), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(px(bmp, 5, 35), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(px(bmp, 5, 75), (std::vector<int>{0x56, 0x34, 0x12, 0}));
    EXPECT_EQ(px(bmp, 99, 99), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(px(bmp, 50, 50), (std::vector<int>{255, 0, 0, 255}));
    FPDFBitmap_Destroy(bmp);
}

TEST(Render, RegionWithNegativeStartMatchesTheFullRender) {
    Rendered r("/MediaBox [0 0 100 100]",
               "1 0 0 rg 0 0 50.3 50.6 re f 0 0 1 rg 30.5 30.25 40 40 re f 0 1 0 rg 60 60 m 90 65 l 70 95 l f");
    FPDF_BITMAP full = FPDFBitmap_Create(100, 100, 1);
    FPDF_BITMAP part = FPDFBitmap_Create(50, 50, 1);
    FPDF_RenderPageBitmap(full, r.page(), 0, 0, 100, 100, 0, 0);
    FPDF_RenderPageBitmap(part, r.page(), -30, -40, 100, 100, 0, 0);
    int differing = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) differing += px(part, x, y) != px(full, x + 30, y + 40);
    EXPECT_EQ(differing, 0);
    FPDFBitmap_Destroy(full);
    FPDFBitmap_Destroy(part);
}

TEST(Render, RotationAndUserUnit) {
    // /Rotate 90: the box's lower-left corner comes out at the top-left.
    Rendered rotated("/MediaBox [0 0 100 200] /Rotate 90", "1 0 0 rg 0 0 20 20 re f");
    FPDF_BITMAP bmp = FPDFBitmap_Create(200, 100, 1);
    FPDF_RenderPageBitmap(bmp, rotated.page(), 0, 0, 200, 100, 0, 0);
    EXPECT_EQ(px(bmp, 5, 5), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(px(bmp, 5, 95)[3], 0);
    FPDFBitmap_Destroy(bmp);

    // /UserUnit is left to the caller: the page fills exactly the size asked for.
    Rendered big("/MediaBox [0 0 100 100] /UserUnit 2", "1 0 0 rg 0 0 100 100 re f");
    bmp = FPDFBitmap_Create(120, 120, 1);
    FPDF_RenderPageBitmap(bmp, big.page(), 0, 0, 100, 100, 0, 0);
    EXPECT_EQ(px(bmp, 99, 99)[3], 255);
    EXPECT_EQ(px(bmp, 105, 50)[3], 0);
    FPDFBitmap_Destroy(bmp);
}

TEST(Render, WithMatrixAndClip) {
    Rendered r("/MediaBox [0 0 100 100]", kQuarters);
    FPDF_BITMAP bmp = FPDFBitmap_Create(50, 50, 1);
    FS_MATRIX half = {0.5f, 0, 0, 0.5f, 0, 0};
    FS_RECTF clip = {0, 0, 25, 50};  // left half of the bitmap only
    FPDF_RenderPageBitmapWithMatrix(bmp, r.page(), &half, &clip, 0);
    EXPECT_EQ(px(bmp, 10, 40), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(px(bmp, 40, 10)[3], 0);  // green, but outside the clip
    FPDF_RenderPageBitmapWithMatrix(bmp, r.page(), &half, nullptr, 0);
    EXPECT_EQ(px(bmp, 40, 10), (std::vector<int>{0, 255, 0, 255}));
    FPDFBitmap_Destroy(bmp);
}

TEST(Render, AnnotationsOnlyWithTheFlag) {
    Rendered r("/MediaBox [0 0 100 100] /Annots [5 0 R]", "",
               {"<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /AP << /N 6 0 R >> >>",
                fixture::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f")});
    FPDF_BITMAP bmp = FPDFBitmap_Create(20, 20, 1);
    FPDF_RenderPageBitmap(bmp, r.page(), 0, 0, 20, 20, 0, 0);
    EXPECT_EQ(px(bmp, 10, 10)[3], 0);
    FPDF_RenderPageBitmap(bmp, r.page(), 0, 0, 20, 20, 0, FPDF_ANNOT);
    EXPECT_EQ(px(bmp, 10, 10), (std::vector<int>{255, 0, 0, 255}));
    FPDFBitmap_Destroy(bmp);
}

TEST(Render, PrintingSelectsPrintUsage) {
    Doc doc(fixture::one_page(
        "/MediaBox [0 0 10 10] /Resources << /Properties << /oc1 5 0 R >> >>",
        "/OC /oc1 BDC 1 0 0 rg 0 0 10 10 re f EMC",
        {"<< /Type /OCG /Name (screen only) /Usage << /Print << /PrintState /OFF >> /View << /ViewState /ON >> >> >>"},
        "/OCProperties << /OCGs [5 0 R] /D << /ON [5 0 R] /AS [<< /Event /Print /OCGs [5 0 R] /Category [/Print] >> "
        "<< /Event /View /OCGs [5 0 R] /Category [/View] >>] >> >>"));
    FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
    ASSERT_NE(page, nullptr);
    FPDF_BITMAP bmp = FPDFBitmap_Create(4, 4, 1);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 4, 4, 0, 0);
    EXPECT_EQ(px(bmp, 2, 2)[3], 255);
    FPDFBitmap_FillRect(bmp, 0, 0, 4, 4, 0);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 4, 4, 0, FPDF_PRINTING);
    EXPECT_EQ(px(bmp, 2, 2)[3], 0);
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(page);
}

TEST(Render, TransparencyIsReported) {
    Rendered plain("/MediaBox [0 0 10 10]", "0 0 10 10 re f");
    EXPECT_FALSE(FPDFPage_HasTransparency(plain.page()));
    Rendered group("/MediaBox [0 0 10 10] /Group << /S /Transparency >>", "0 0 10 10 re f");
    EXPECT_TRUE(FPDFPage_HasTransparency(group.page()));
}

TEST(Render, DamagedContentDoesNotCrash) {
    const char *contents[] = {"1 0 0 rg 0 0 50 50 re f BT /F9 12 Tf (x) Tj ET q q q q 0 0 m 1e40 1e40 l S",
                              "/Nope Do 0 0 50 50 re W n 1 0 0 rg 0 0 100 100 re f", ")))(((<<<>>>[[[]]] BI ID EI"};
    for (const char *content : contents) {
        Rendered r("/MediaBox [0 0 100 100]", content);
        FPDF_BITMAP bmp = FPDFBitmap_Create(100, 100, 1);
        FPDF_RenderPageBitmap(bmp, r.page(), 0, 0, 100, 100, 0, FPDF_ANNOT);
        FPDF_RenderPageBitmap(bmp, r.page(), -100000, -100000, 1 << 20, 1 << 20, 7, 0);
        FPDFBitmap_Destroy(bmp);
    }
    // Null pieces are ignored.
    FPDF_RenderPageBitmap(nullptr, nullptr, 0, 0, 10, 10, 0, 0);
}

TEST(Bitmap, CreateStrideAndFill) {
    FPDF_BITMAP b = FPDFBitmap_CreateEx(3, 2, FPDFBitmap_BGR, nullptr, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FPDFBitmap_GetStride(b), 12);  // 9 rounded up to 4
    EXPECT_EQ(FPDFBitmap_GetFormat(b), FPDFBitmap_BGR);
    ASSERT_TRUE(FPDFBitmap_FillRect(b, -5, 1, 100, 100, 0xFF102030));
    EXPECT_EQ(px(b, 2, 1), (std::vector<int>{0x30, 0x20, 0x10}));
    EXPECT_EQ(px(b, 2, 0), (std::vector<int>{0, 0, 0}));
    FPDFBitmap_Destroy(b);

    std::vector<unsigned char> external(4 * 8 * 2, 7);
    b = FPDFBitmap_CreateEx(4, 2, FPDFBitmap_BGRA, external.data(), 32);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FPDFBitmap_GetBuffer(b), external.data());
    FPDFBitmap_Destroy(b);  // the caller's buffer is not freed
    EXPECT_EQ(external[0], 7);

    EXPECT_EQ(FPDFBitmap_CreateEx(0, 5, FPDFBitmap_BGRA, nullptr, 0), nullptr);
    EXPECT_EQ(FPDFBitmap_CreateEx(5, 5, 9, nullptr, 0), nullptr);
    EXPECT_EQ(FPDFBitmap_CreateEx(100000, 100000, FPDFBitmap_BGRA, nullptr, 0), nullptr);
    EXPECT_EQ(FPDFBitmap_CreateEx(4, 2, FPDFBitmap_BGRA, external.data(), 8), nullptr);  // stride too small
    FPDF_BITMAP a = FPDFBitmap_Create(2, 2, 1);
    EXPECT_EQ(FPDFBitmap_GetFormat(a), FPDFBitmap_BGRA);
    EXPECT_EQ(px(a, 1, 1), (std::vector<int>{0, 0, 0, 0}));
    FPDFBitmap_Destroy(a);
}

}  // namespace
