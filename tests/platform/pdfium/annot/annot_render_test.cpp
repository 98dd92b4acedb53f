// The annotation pass of rendering and the appearances written for
// annotations that have none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "pdfium_api.h"

using pdf_fixture::Builder;
using pdf_fixture::Doc;
using pdf_fixture::pixel_at;
using pdf_fixture::ref;
using pdf_fixture::render_white;
using pdf_fixture::ws;

namespace {

// A blank 100 x 100 page whose /Annots holds the given dictionaries.
std::string page_with(const std::vector<std::string>& annots) {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    std::string list;
    for (const std::string& a : annots) list += ref(b.add(a)) + " ";
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [" + list + "] >>");
    return b.build(catalog);
}

bool is_white(pdf_fixture::Bgr p) { return p.r == 255 && p.g == 255 && p.b == 255; }

// The annotation handle closes itself.
struct Annot {
    FPDF_ANNOTATION h;
    explicit Annot(FPDF_ANNOTATION a) : h(a) {}
    ~Annot() { FPDFPage_CloseAnnot(h); }
    Annot(const Annot&) = delete;
    Annot& operator=(const Annot&) = delete;
};

TEST(PdfiumAnnotRender, FlagsAndUsageDecideWhatIsDrawn) {
    struct Case {
        const char* subtype;
        int flags;
        int render_flags;
        bool drawn;
    } cases[] = {
        {"Square", 0, FPDF_ANNOT, true},
        {"Square", 0, 0, false},  // no FPDF_ANNOT: contents only
        {"Square", 2, FPDF_ANNOT, false},  // hidden
        {"Square", 32, FPDF_ANNOT, false},  // no view
        {"Square", 32 | 4, FPDF_ANNOT | FPDF_PRINTING, true},
        {"Square", 0, FPDF_ANNOT | FPDF_PRINTING, false},  // not marked for print
        {"Widget", 4, FPDF_ANNOT, false},  // drawn by the form layer
        {"Popup", 4, FPDF_ANNOT, false},
        {"Link", 4, FPDF_ANNOT, true},
    };
    for (const Case& c : cases) {
        // The appearance's box is mapped onto /Rect: the unit square fills it.
        Builder b;
        int catalog = b.reserve();
        int pages = b.reserve();
        int page = b.reserve();
        int ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg 0 0 1 1 re f");
        int annot = b.add(std::string("<< /Type /Annot /Subtype /") + c.subtype + " /Rect [20 20 60 60] /F " +
                          std::to_string(c.flags) + " /AP << /N " + ref(ap) + " >> >>");
        b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
        b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
        b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [" + ref(annot) +
                        "] >>");
        Doc d(b.build(catalog));
        ASSERT_NE(d.page, nullptr);
        FPDF_BITMAP bmp = render_white(d.page, 100, 100, c.render_flags);
        pdf_fixture::Bgr inside = pixel_at(bmp, 40, 40);
        if (c.drawn) {
            EXPECT_EQ(inside.r, 255) << c.subtype << " " << c.flags;
            EXPECT_EQ(inside.g, 0) << c.subtype << " " << c.flags;
            EXPECT_TRUE(is_white(pixel_at(bmp, 10, 10)));
            EXPECT_TRUE(is_white(pixel_at(bmp, 70, 70)));
        } else {
            EXPECT_TRUE(is_white(inside)) << c.subtype << " " << c.flags << " " << c.render_flags;
        }
        FPDFBitmap_Destroy(bmp);
    }
}

TEST(PdfiumAnnotRender, TranslucentAppearanceGetsItsGraphicsState) {
    Doc d(page_with({}));
    Annot sq(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_SQUARE));
    FS_RECTF rect{10, 30, 30, 10};
    ASSERT_TRUE(FPDFAnnot_SetRect(sq.h, &rect));
    ASSERT_TRUE(FPDFAnnot_SetColor(sq.h, FPDFANNOT_COLORTYPE_Color, 255, 0, 0, 128));
    ASSERT_TRUE(FPDFAnnot_SetAP(sq.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, ws(u"/GS gs 1 0 0 rg 10 10 20 20 re f")));
    FPDF_BITMAP bmp = render_white(d.page, 100, 100, FPDF_ANNOT);
    pdf_fixture::Bgr p = pixel_at(bmp, 20, 20);
    EXPECT_EQ(p.r, 255);
    EXPECT_NEAR(p.g, 127, 3);  // half of the white shows through
    EXPECT_NEAR(p.b, 127, 3);
    FPDFBitmap_Destroy(bmp);
}

TEST(PdfiumAnnotRender, NewHighlightGainsItsAppearanceFromATinyRender) {
    Doc d(page_with({}));
    Annot hl(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_HIGHLIGHT));
    FPDF_BITMAP early = render_white(d.page, 10, 10, FPDF_ANNOT);
    FPDFBitmap_Destroy(early);
    EXPECT_FALSE(FPDFAnnot_HasKey(hl.h, "AP"));  // no rectangle yet: nothing to draw, nothing written
    FS_RECTF rect{10, 60, 90, 40};
    ASSERT_TRUE(FPDFAnnot_SetRect(hl.h, &rect));
    FS_QUADPOINTSF q{10, 60, 90, 60, 10, 40, 90, 40};
    ASSERT_TRUE(FPDFAnnot_AppendAttachmentPoints(hl.h, &q));
    ASSERT_TRUE(FPDFAnnot_SetColor(hl.h, FPDFANNOT_COLORTYPE_Color, 0, 0, 255, 255));
    EXPECT_FALSE(FPDFAnnot_HasKey(hl.h, "AP"));

    // What the program does to have missing appearances written.
    FPDF_BITMAP tiny = FPDFBitmap_Create(1, 1, 1);
    FS_MATRIX m{0.001f, 0, 0, 0.001f, 0, 0};
    FS_RECTF clip{0, 0, 1, 1};
    FPDF_RenderPageBitmapWithMatrix(tiny, d.page, &m, &clip, FPDF_ANNOT);
    FPDFBitmap_Destroy(tiny);

    ASSERT_TRUE(FPDFAnnot_HasKey(hl.h, "AP"));
    EXPECT_GT(FPDFAnnot_GetAP(hl.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr, 0), 2u);
    // Written once: the colour is now in the appearance.
    unsigned R, G, B, A;
    EXPECT_FALSE(FPDFAnnot_GetColor(hl.h, FPDFANNOT_COLORTYPE_Color, &R, &G, &B, &A));

    FPDF_BITMAP bmp = render_white(d.page, 100, 100, FPDF_ANNOT);
    pdf_fixture::Bgr in = pixel_at(bmp, 50, 50);
    EXPECT_EQ(in.b, 255);  // blue multiplied onto white
    EXPECT_EQ(in.r, 0);
    EXPECT_TRUE(is_white(pixel_at(bmp, 50, 70)));
    FPDFBitmap_Destroy(bmp);
}

TEST(PdfiumAnnotRender, EveryGeneratedSubtypeDrawsInsideItsRect) {
    const char* annots[] = {
        "/Subtype /Highlight /QuadPoints [20 60 80 60 20 40 80 40]",
        "/Subtype /Underline /QuadPoints [20 60 80 60 20 40 80 40]",
        "/Subtype /Squiggly /QuadPoints [20 60 80 60 20 40 80 40]",
        "/Subtype /StrikeOut /QuadPoints [20 40 80 40 20 60 80 60]",  // bottom edge first
        "/Subtype /Square /BS << /W 4 >>",
        "/Subtype /Circle /IC [0 1 0]",
        "/Subtype /Ink /InkList [[20 20 80 80] [50 50]] /Border [0 0 3]",
        "/Subtype /Text",
    };
    for (const char* body : annots) {
        Doc d(page_with({std::string("<< /Type /Annot /Rect [20 20 80 80] /C [1 0 0] /F 4 ") + body + " >>"}));
        FPDF_BITMAP bmp = render_white(d.page, 100, 100, FPDF_ANNOT | FPDF_PRINTING);
        int inside = 0, outside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                bool in_rect = x >= 19 && x <= 80 && y >= 19 && y <= 80;
                if (!is_white(pixel_at(bmp, x, y))) ++(in_rect ? inside : outside);
            }
        EXPECT_GT(inside, 20) << body;
        EXPECT_EQ(outside, 0) << body;
        Annot a(FPDFPage_GetAnnot(d.page, 0));
        EXPECT_TRUE(FPDFAnnot_HasKey(a.h, "AP")) << body;
        FPDFBitmap_Destroy(bmp);
    }
}

TEST(PdfiumAnnotRender, SubtypesWithoutGeneratorStayWithoutAppearance) {
    Doc d(page_with({"<< /Type /Annot /Subtype /FreeText /Rect [20 20 80 80] /C [1 0 0] >>",
                     "<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /C [1 0 0] /F 2 >>"}));
    FPDF_BITMAP bmp = render_white(d.page, 100, 100, FPDF_ANNOT);
    EXPECT_TRUE(is_white(pixel_at(bmp, 50, 50)));
    FPDFBitmap_Destroy(bmp);
    Annot ft(FPDFPage_GetAnnot(d.page, 0));
    EXPECT_FALSE(FPDFAnnot_HasKey(ft.h, "AP"));
}

TEST(PdfiumAnnotRender, AppendedPathAndPictureDrawWhereExpected) {
    Doc d(page_with({}));
    Annot stamp(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_STAMP));
    FS_RECTF rect{10, 90, 90, 10};
    ASSERT_TRUE(FPDFAnnot_SetRect(stamp.h, &rect));

    // A signature-like stroke from (20, 20) to (80, 20).
    FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(20, 20);
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(FPDFPath_LineTo(path, 80, 20));
    ASSERT_TRUE(FPDFPageObj_SetStrokeColor(path, 255, 0, 0, 255));
    ASSERT_TRUE(FPDFPageObj_SetStrokeWidth(path, 4));
    ASSERT_TRUE(FPDFPath_SetDrawMode(path, FPDF_FILLMODE_NONE, 1));
    ASSERT_TRUE(FPDFAnnot_AppendObject(stamp.h, path));
    EXPECT_EQ(FPDFAnnot_GetObject(stamp.h, 0), path);  // now owned by the annotation
    EXPECT_FALSE(FPDFAnnot_AppendObject(stamp.h, path));  // no longer detached

    // A 2 x 2 blue picture scaled onto [30 50] x [50 70].
    FPDF_PAGEOBJECT image = FPDFPageObj_NewImageObj(d.doc);
    ASSERT_NE(image, nullptr);
    FPDF_BITMAP pixels = FPDFBitmap_Create(2, 2, 1);
    FPDFBitmap_FillRect(pixels, 0, 0, 2, 2, 0xFF0000FF);
    ASSERT_TRUE(FPDFImageObj_SetBitmap(nullptr, 0, image, pixels));
    FPDFBitmap_Destroy(pixels);
    FS_MATRIX m{20, 0, 0, 20, 30, 50};
    ASSERT_TRUE(FPDFPageObj_SetMatrix(image, &m));
    ASSERT_TRUE(FPDFAnnot_AppendObject(stamp.h, image));

    FPDF_BITMAP bmp = render_white(d.page, 100, 100, FPDF_ANNOT);
    pdf_fixture::Bgr line = pixel_at(bmp, 50, 20);
    EXPECT_EQ(line.r, 255);
    EXPECT_EQ(line.g, 0);
    pdf_fixture::Bgr pic = pixel_at(bmp, 40, 60);
    EXPECT_EQ(pic.b, 255);
    EXPECT_EQ(pic.r, 0);
    EXPECT_TRUE(is_white(pixel_at(bmp, 50, 40)));
    FPDFBitmap_Destroy(bmp);

    // The appearance is saved and reads back the same way.
    std::string saved = pdf_fixture::save(d.doc);
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(pdf_fixture::qpdf_accepts(saved, testing::TempDir() + "pdfium_annot_append.pdf"));
    Doc again(saved);
    FPDF_BITMAP reread = render_white(again.page, 100, 100, FPDF_ANNOT);
    EXPECT_EQ(pixel_at(reread, 50, 20).r, 255);
    EXPECT_EQ(pixel_at(reread, 40, 60).b, 255);
    EXPECT_EQ(pixel_at(reread, 40, 60).r, 0);
    FPDFBitmap_Destroy(reread);

    // Only ink and stamp annotations take objects.
    Annot square(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_SQUARE));
    FPDF_PAGEOBJECT other = FPDFPageObj_CreateNewPath(0, 0);
    EXPECT_FALSE(FPDFAnnot_AppendObject(square.h, other));
    FPDFPageObj_Destroy(other);
}

TEST(PdfiumAnnotRender, HiddenOptionalContentHidesTheAnnotation) {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    int off = b.add("<< /Type /OCG /Name (Off layer) >>");
    int on = b.add("<< /Type /OCG /Name (On layer) >>");
    int ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg 0 0 1 1 re f");
    int hidden = b.add("<< /Type /Annot /Subtype /Square /Rect [10 10 40 40] /OC " + ref(off) + " /AP << /N " +
                       ref(ap) + " >> >>");
    int shown = b.add("<< /Type /Annot /Subtype /Square /Rect [60 60 90 90] /OC " + ref(on) + " /AP << /N " +
                      ref(ap) + " >> >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /OCProperties << /OCGs [" + ref(off) + " " + ref(on) +
                       "] /D << /OFF [" + ref(off) + "] >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [" + ref(hidden) + " " +
                    ref(shown) + "] >>");
    Doc d(b.build(catalog));
    FPDF_BITMAP bmp = render_white(d.page, 100, 100, FPDF_ANNOT);
    EXPECT_TRUE(is_white(pixel_at(bmp, 25, 25)));
    EXPECT_EQ(pixel_at(bmp, 75, 75).g, 0);
    FPDFBitmap_Destroy(bmp);
}

}  // namespace
