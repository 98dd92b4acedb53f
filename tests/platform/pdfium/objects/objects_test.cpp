// The recorded page-object tree: types, geometry, marks, clips, forms,
// colours and fonts, read through the exported functions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf_fixture.h"

using pdf_fixture::Doc;
using pdf_fixture::one_page;
using pdf_fixture::stream;

namespace {

std::string mark_name(FPDF_PAGEOBJECTMARK mark) {
    unsigned long len = 0;
    if (!FPDFPageObjMark_GetName(mark, nullptr, 0, &len)) return "<fail>";
    std::vector<unsigned short> buf(len / 2 + 1);
    EXPECT_TRUE(FPDFPageObjMark_GetName(mark, buf.data(), len, &len));
    return pdf_fixture::ascii(buf);
}

std::string mark_param(FPDF_PAGEOBJECTMARK mark, const char* key) {
    unsigned long len = 0;
    if (!FPDFPageObjMark_GetParamStringValue(mark, key, nullptr, 0, &len)) return "<fail>";
    std::vector<unsigned short> buf(len / 2 + 1);
    EXPECT_TRUE(FPDFPageObjMark_GetParamStringValue(mark, key, buf.data(), len, &len));
    return pdf_fixture::ascii(buf);
}

struct Bounds {
    float l = 0, b = 0, r = 0, t = 0;
};

Bounds bounds(FPDF_PAGEOBJECT obj) {
    Bounds x;
    EXPECT_TRUE(FPDFPageObj_GetBounds(obj, &x.l, &x.b, &x.r, &x.t));
    return x;
}

}  // namespace

TEST(PageObjects, TypesInContentOrder) {
    Doc d(one_page("0 0 10 10 re f BT /F1 12 Tf 50 50 Td (Hi) Tj (there) Tj ET /Im0 Do",
                   "/XObject << /Im0 6 0 R >>",
                   {stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8",
                           std::string(1, '\x80'))}));
    ASSERT_TRUE(d.page());
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 4);
    // One text object per text-showing operator, not per BT...ET.
    const int expected[] = {FPDF_PAGEOBJ_PATH, FPDF_PAGEOBJ_TEXT, FPDF_PAGEOBJ_TEXT, FPDF_PAGEOBJ_IMAGE};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FPDFPageObj_GetType(FPDFPage_GetObject(d.page(), i)), expected[i]) << i;
    EXPECT_EQ(FPDFPage_GetObject(d.page(), 4), nullptr);
    EXPECT_EQ(FPDFPage_GetObject(d.page(), -1), nullptr);
    EXPECT_EQ(FPDFPageObj_GetType(nullptr), 0);
    // The same handles on every call.
    EXPECT_EQ(FPDFPage_GetObject(d.page(), 1), FPDFPage_GetObject(d.page(), 1));
}

TEST(PageObjects, MarksWithOptionalContentNameAndMcid) {
    Doc d(one_page("/OC /MC0 BDC /P << /MCID 5 >> BDC 0 0 10 10 re f EMC 20 20 5 5 re f EMC 40 40 5 5 re f",
                   "/Properties << /MC0 6 0 R >>", {"<< /Type /OCG /Name (Layer A) >>"}));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 3);
    FPDF_PAGEOBJECT inner = FPDFPage_GetObject(d.page(), 0);
    ASSERT_EQ(FPDFPageObj_CountMarks(inner), 2);
    EXPECT_EQ(mark_name(FPDFPageObj_GetMark(inner, 0)), "OC");
    EXPECT_EQ(mark_param(FPDFPageObj_GetMark(inner, 0), "Name"), "Layer A");
    EXPECT_EQ(mark_name(FPDFPageObj_GetMark(inner, 1)), "P");
    EXPECT_EQ(mark_param(FPDFPageObj_GetMark(inner, 1), "Name"), "<fail>");
    EXPECT_EQ(FPDFPageObj_GetMarkedContentID(inner), 5);
    EXPECT_EQ(FPDFPageObj_GetMark(inner, 2), nullptr);

    FPDF_PAGEOBJECT outer_only = FPDFPage_GetObject(d.page(), 1);
    ASSERT_EQ(FPDFPageObj_CountMarks(outer_only), 1);
    EXPECT_EQ(FPDFPageObj_GetMarkedContentID(outer_only), -1);
    EXPECT_EQ(FPDFPageObj_CountMarks(FPDFPage_GetObject(d.page(), 2)), 0);
}

TEST(PageObjects, ClipRectangleAndRestore) {
    Doc d(one_page("q 10 20 100 50 re W n 0 0 500 500 re f Q 0 0 1 1 re f"));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 2);
    FPDF_CLIPPATH clip = FPDFPageObj_GetClipPath(FPDFPage_GetObject(d.page(), 0));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(FPDFClipPath_CountPaths(clip), 1);
    ASSERT_EQ(FPDFClipPath_CountPathSegments(clip, 0), 4);
    const float want[4][2] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
    for (int i = 0; i < 4; ++i) {
        float x = 0, y = 0;
        ASSERT_TRUE(FPDFPathSegment_GetPoint(FPDFClipPath_GetPathSegment(clip, 0, i), &x, &y));
        EXPECT_FLOAT_EQ(x, want[i][0]);
        EXPECT_FLOAT_EQ(y, want[i][1]);
    }
    EXPECT_EQ(FPDFClipPath_GetPathSegment(clip, 0, 4), nullptr);
    EXPECT_EQ(FPDFClipPath_GetPathSegment(clip, 1, 0), nullptr);
    EXPECT_EQ(FPDFClipPath_CountPathSegments(clip, -1), -1);
    // Q restored the clip.
    EXPECT_EQ(FPDFPageObj_GetClipPath(FPDFPage_GetObject(d.page(), 1)), nullptr);

    // W without a path clips nothing.
    Doc empty(one_page("W n 0 0 1 1 re f"));
    EXPECT_EQ(FPDFPageObj_GetClipPath(FPDFPage_GetObject(empty.page(), 0)), nullptr);
}

TEST(PageObjects, ClipFollowsTheCurrentMatrix) {
    Doc d(one_page("q 2 0 0 2 100 0 cm 0 0 10 10 re W n 0 0 1 1 re f Q"));
    FPDF_CLIPPATH clip = FPDFPageObj_GetClipPath(FPDFPage_GetObject(d.page(), 0));
    ASSERT_NE(clip, nullptr);
    float x = 0, y = 0;
    ASSERT_TRUE(FPDFPathSegment_GetPoint(FPDFClipPath_GetPathSegment(clip, 0, 2), &x, &y));
    EXPECT_FLOAT_EQ(x, 120);
    EXPECT_FLOAT_EQ(y, 20);
}

TEST(PageObjects, FormNestingAndChildGeometry) {
    // Page: form Fm0 at 2x scale; Fm0 draws a square and the nested form Fm1.
    Doc d(one_page("/OC /MC0 BDC q 2 0 0 2 100 100 cm /Fm0 Do Q EMC", "/XObject << /Fm0 6 0 R >>",
                   {stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 5 5] "
                           "/Resources << /XObject << /Fm1 7 0 R >> >>",
                           "0 0 10 10 re f /Fm1 Do"),
                    stream("/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "1 1 2 2 re f")}));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 1);
    FPDF_PAGEOBJECT form = FPDFPage_GetObject(d.page(), 0);
    ASSERT_EQ(FPDFPageObj_GetType(form), FPDF_PAGEOBJ_FORM);
    FS_MATRIX m;
    ASSERT_TRUE(FPDFPageObj_GetMatrix(form, &m));
    EXPECT_FLOAT_EQ(m.a, 2);
    EXPECT_FLOAT_EQ(m.e, 100);
    EXPECT_FLOAT_EQ(m.f, 100);
    ASSERT_EQ(FPDFFormObj_CountObjects(form), 2);

    // Children report form space with /Matrix applied.
    FPDF_PAGEOBJECT square = FPDFFormObj_GetObject(form, 0);
    Bounds b = bounds(square);
    EXPECT_FLOAT_EQ(b.l, 5);
    EXPECT_FLOAT_EQ(b.b, 5);
    EXPECT_FLOAT_EQ(b.r, 15);
    EXPECT_FLOAT_EQ(b.t, 15);
    // Marks around the Do are not passed to the children.
    EXPECT_EQ(FPDFPageObj_CountMarks(form), 1);
    EXPECT_EQ(FPDFPageObj_CountMarks(square), 0);

    FPDF_PAGEOBJECT inner = FPDFFormObj_GetObject(form, 1);
    ASSERT_EQ(FPDFPageObj_GetType(inner), FPDF_PAGEOBJ_FORM);
    ASSERT_TRUE(FPDFPageObj_GetMatrix(inner, &m));
    EXPECT_FLOAT_EQ(m.e, 5);  // the CTM at its Do, inside Fm0's space
    ASSERT_EQ(FPDFFormObj_CountObjects(inner), 1);
    b = bounds(FPDFFormObj_GetObject(inner, 0));
    EXPECT_FLOAT_EQ(b.l, 1);
    EXPECT_FLOAT_EQ(b.r, 3);

    // The form's bounds: children x form matrix = page space.
    b = bounds(form);
    EXPECT_FLOAT_EQ(b.l, 110);
    EXPECT_FLOAT_EQ(b.b, 110);
    EXPECT_FLOAT_EQ(b.r, 130);
    EXPECT_FLOAT_EQ(b.t, 130);

    EXPECT_EQ(FPDFFormObj_CountObjects(square), -1);
    EXPECT_EQ(FPDFFormObj_GetObject(form, 2), nullptr);
}

TEST(PageObjects, SelfReferencingFormStops) {
    Doc d(one_page("/Fm0 Do", "/XObject << /Fm0 6 0 R >>",
                   {stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] "
                           "/Resources << /XObject << /Fm0 6 0 R >> >>",
                           "0 0 1 1 re f /Fm0 Do")}));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 1);
    FPDF_PAGEOBJECT form = FPDFPage_GetObject(d.page(), 0);
    ASSERT_EQ(FPDFFormObj_CountObjects(form), 2);
    // The repeated form is recorded as an object but not entered again.
    EXPECT_EQ(FPDFFormObj_CountObjects(FPDFFormObj_GetObject(form, 1)), 0);
}

TEST(PageObjects, BlankTextObjectHasZeroWidthRotatedBounds) {
    Doc d(one_page("BT /F1 12 Tf 100 700 Td (   ) Tj (AB) Tj ET"));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 2);
    FS_QUADPOINTSF q;
    ASSERT_TRUE(FPDFPageObj_GetRotatedBounds(FPDFPage_GetObject(d.page(), 0), &q));
    EXPECT_FLOAT_EQ(q.x1, q.x2);
    EXPECT_FLOAT_EQ(q.x1, q.x3);
    EXPECT_FLOAT_EQ(q.y1, q.y4);
    EXPECT_FLOAT_EQ(q.x1, 100);
    EXPECT_FLOAT_EQ(q.y1, 700);

    ASSERT_TRUE(FPDFPageObj_GetRotatedBounds(FPDFPage_GetObject(d.page(), 1), &q));
    EXPECT_GT(q.x2 - q.x1, 10);  // "AB" at 12 pt is about 16 units wide
    EXPECT_GT(q.y4 - q.y1, 5);
    EXPECT_FLOAT_EQ(q.y1, q.y2);  // unrotated: bottom edge horizontal
}

TEST(PageObjects, RotatedTextMatrixAndBounds) {
    Doc d(one_page("BT /F1 10 Tf 0 1 -1 0 300 400 Tm (W) Tj ET"));
    FPDF_PAGEOBJECT text = FPDFPage_GetObject(d.page(), 0);
    FS_MATRIX m;
    ASSERT_TRUE(FPDFPageObj_GetMatrix(text, &m));
    EXPECT_NEAR(m.a, 0, 1e-5);
    EXPECT_NEAR(m.b, 1, 1e-5);
    EXPECT_FLOAT_EQ(m.e, 300);
    EXPECT_FLOAT_EQ(m.f, 400);
    float size = 0;
    ASSERT_TRUE(FPDFTextObj_GetFontSize(text, &size));
    EXPECT_FLOAT_EQ(size, 10);
    Bounds b = bounds(text);
    // Text runs upwards, glyphs extend to the left of the baseline.
    EXPECT_LT(b.l, 300);
    EXPECT_GT(b.t, 405);
    FS_QUADPOINTSF q;
    ASSERT_TRUE(FPDFPageObj_GetRotatedBounds(text, &q));
    EXPECT_NEAR(q.x1, q.x2, 1e-3);  // the box's bottom edge runs along the baseline (vertical)
    EXPECT_GT(q.y2, q.y1);
}

TEST(PageObjects, ColoursAlphaAndLineState) {
    Doc d(one_page("/GS0 gs 0 0 1 rg 1 0 0 RG 3 w 0 0 10 10 re B "
                   "0 0 0 1 k 0 0 10 10 re f /Pattern cs /P0 scn 0 0 5 5 re f",
                   "/ExtGState << /GS0 << /ca 0.5 /CA 0.25 >> >> /Pattern << /P0 6 0 R >>",
                   {stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
                           "/Resources << >>",
                           "0 0 2 2 re f")}));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 3);
    unsigned r, g, b, a;
    FPDF_PAGEOBJECT first = FPDFPage_GetObject(d.page(), 0);
    ASSERT_TRUE(FPDFPageObj_GetFillColor(first, &r, &g, &b, &a));
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(g, 0u);
    EXPECT_EQ(b, 255u);
    EXPECT_EQ(a, 128u);
    ASSERT_TRUE(FPDFPageObj_GetStrokeColor(first, &r, &g, &b, &a));
    EXPECT_EQ(r, 255u);
    EXPECT_EQ(a, 64u);
    int fill = -1;
    FPDF_BOOL stroke = 0;
    ASSERT_TRUE(FPDFPath_GetDrawMode(first, &fill, &stroke));
    EXPECT_EQ(fill, FPDF_FILLMODE_WINDING);
    EXPECT_TRUE(stroke);
    // Stroked bounds include half the line width.
    Bounds bb = bounds(first);
    EXPECT_NEAR(bb.l, -1.5, 0.01);
    EXPECT_NEAR(bb.t, 11.5, 0.01);

    ASSERT_TRUE(FPDFPageObj_GetFillColor(FPDFPage_GetObject(d.page(), 1), &r, &g, &b, &a));
    EXPECT_LT(r, 40u);  // CMYK black converted
    EXPECT_LT(g, 40u);
    // A pattern colour has no RGB value.
    EXPECT_FALSE(FPDFPageObj_GetFillColor(FPDFPage_GetObject(d.page(), 2), &r, &g, &b, &a));
}

TEST(PageObjects, SettersChangeOnlyTheNode) {
    Doc d(one_page("0 0 10 10 re S"));
    FPDF_PAGEOBJECT path = FPDFPage_GetObject(d.page(), 0);
    EXPECT_TRUE(FPDFPageObj_SetStrokeColor(path, 10, 20, 30, 40));
    EXPECT_FALSE(FPDFPageObj_SetStrokeColor(path, 256, 0, 0, 0));
    EXPECT_TRUE(FPDFPageObj_SetStrokeWidth(path, 4));
    EXPECT_FALSE(FPDFPageObj_SetStrokeWidth(path, -1));
    EXPECT_FALSE(FPDFPageObj_SetLineCap(path, 3));
    EXPECT_FALSE(FPDFPageObj_SetLineJoin(path, -1));
    unsigned r, g, b, a;
    ASSERT_TRUE(FPDFPageObj_GetStrokeColor(path, &r, &g, &b, &a));
    EXPECT_EQ(g, 20u);
    FPDFPageObj_Transform(path, 1, 0, 0, 1, 100, 0);
    Bounds bb = bounds(path);
    EXPECT_NEAR(bb.l, 98, 0.01);
    // Page-owned objects are never freed by Destroy.
    FPDFPageObj_Destroy(path);
    EXPECT_EQ(FPDFPageObj_GetType(path), FPDF_PAGEOBJ_PATH);
}

TEST(PageObjects, ImageBoundsAndShading) {
    Doc d(one_page("q 0 0 10 10 re W n 5 -5 20 20 re W n /Sh0 sh Q q 100 0 0 50 20 30 cm /Im0 Do Q",
                   "/XObject << /Im0 6 0 R >> /Shading << /Sh0 7 0 R >>",
                   {stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8",
                           std::string(6, '\x10')),
                    "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] "
                    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"}));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 2);
    FPDF_PAGEOBJECT shading = FPDFPage_GetObject(d.page(), 0);
    EXPECT_EQ(FPDFPageObj_GetType(shading), FPDF_PAGEOBJ_SHADING);
    Bounds b = bounds(shading);  // the two clips' common area
    EXPECT_FLOAT_EQ(b.l, 5);
    EXPECT_FLOAT_EQ(b.b, 0);
    EXPECT_FLOAT_EQ(b.r, 10);
    EXPECT_FLOAT_EQ(b.t, 10);
    FPDF_PAGEOBJECT image = FPDFPage_GetObject(d.page(), 1);
    b = bounds(image);
    EXPECT_FLOAT_EQ(b.l, 20);
    EXPECT_FLOAT_EQ(b.b, 30);
    EXPECT_FLOAT_EQ(b.r, 120);
    EXPECT_FLOAT_EQ(b.t, 80);
    EXPECT_FALSE(FPDFPageObj_GetRotatedBounds(shading, nullptr));
}

TEST(PageObjects, FontsAreInternedWithDescriptorFacts) {
    Doc d(one_page("BT /F1 12 Tf (A) Tj /F2 9 Tf (B) Tj /F1 8 Tf (C) Tj ET", "/Font << /F1 5 0 R /F2 6 0 R >>",
                   {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Demo /FirstChar 65 /LastChar 66 "
                    "/Widths [500 600] /FontDescriptor 7 0 R >>",
                    "<< /Type /FontDescriptor /FontName /ABCDEF+Demo /Flags 64 /StemV 150 /ItalicAngle -12 "
                    "/Ascent 700 /Descent -200 /FontBBox [0 -200 1000 700] >>"}));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 3);
    FPDF_FONT f1 = FPDFTextObj_GetFont(FPDFPage_GetObject(d.page(), 0));
    FPDF_FONT f2 = FPDFTextObj_GetFont(FPDFPage_GetObject(d.page(), 1));
    ASSERT_NE(f1, nullptr);
    ASSERT_NE(f2, nullptr);
    EXPECT_NE(f1, f2);
    EXPECT_EQ(FPDFTextObj_GetFont(FPDFPage_GetObject(d.page(), 2)), f1);

    char name[64];
    ASSERT_EQ(FPDFFont_GetBaseFontName(f2, name, sizeof name), 12u);
    EXPECT_STREQ(name, "ABCDEF+Demo");
    EXPECT_EQ(FPDFFont_GetFlags(f2), 64);
    EXPECT_EQ(FPDFFont_GetWeight(f2), 740);  // from /StemV 150: 150 x 4 + 140
    EXPECT_EQ(FPDFFont_GetIsEmbedded(f2), 0);
    EXPECT_EQ(FPDFFont_GetFlags(f1), -1);  // no descriptor
    EXPECT_EQ(FPDFFont_GetWeight(f1), -1);

    float w = 0;
    ASSERT_TRUE(FPDFFont_GetGlyphWidth(f2, 'B', 10, &w));
    EXPECT_FLOAT_EQ(w, 6);
    ASSERT_TRUE(FPDFFont_GetGlyphWidth(f1, 'A', 10, &w));
    EXPECT_NEAR(w, 6.67, 0.01);  // Helvetica's A
    EXPECT_FALSE(FPDFFont_GetGlyphWidth(f1, 0x4E2D, 10, &w));
    EXPECT_EQ(FPDFTextObj_GetTextRenderMode(FPDFPage_GetObject(d.page(), 0)), 0);
    EXPECT_EQ(FPDFTextObj_GetTextRenderMode(nullptr), -1);
}

TEST(PageObjects, HostileNestingStaysBounded) {
    std::string content;
    for (int i = 0; i < 20000; ++i) content += "q /P BMC ";
    for (int i = 0; i < 2000; ++i) content += "0 0 100 100 re W n ";
    content += "0 0 1 1 re f ";
    for (int i = 0; i < 20000; ++i) content += "EMC Q ";
    content += "0 0 1 1 re f";
    Doc d(one_page(content));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 2);
    FPDF_PAGEOBJECT deep = FPDFPage_GetObject(d.page(), 0);
    EXPECT_LE(FPDFPageObj_CountMarks(deep), 256);
    EXPECT_LE(FPDFClipPath_CountPaths(FPDFPageObj_GetClipPath(deep)), 256);
    // Every q and BMC was balanced: the last object is back at the top level.
    FPDF_PAGEOBJECT after = FPDFPage_GetObject(d.page(), 1);
    EXPECT_EQ(FPDFPageObj_CountMarks(after), 0);
    EXPECT_EQ(FPDFPageObj_GetClipPath(after), nullptr);
}

TEST(PageObjects, MultiplyingFormsStopAtABudget) {
    // Six levels of forms, each drawing the next one 40 times: 40^6 uses.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "/X Do ";
    std::vector<std::string> forms;
    for (int level = 0; level < 6; ++level) {
        std::string next = level < 5 ? "/Resources << /XObject << /X " + std::to_string(7 + level) + " 0 R >> >>" : "";
        forms.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + next,
                               level < 5 ? forty : "0 0 1 1 re f"));
    }
    Doc d(one_page("/X Do", "/XObject << /X 6 0 R >>", forms));
    ASSERT_EQ(FPDFPage_CountObjects(d.page()), 1);
    FPDF_PAGEOBJECT top = FPDFPage_GetObject(d.page(), 0);
    // Depth first, the first branch alone exceeds the budget: recording
    // stopped inside it, keeping what it had.
    EXPECT_GE(FPDFFormObj_CountObjects(top), 1);
    float l, b, r, t;
    EXPECT_TRUE(FPDFPageObj_GetBounds(top, &l, &b, &r, &t));
    FPDF_PAGEOBJECT leaf = top;
    for (int level = 0; level < 5; ++level) leaf = FPDFFormObj_GetObject(leaf, 0);
    EXPECT_EQ(FPDFPageObj_GetType(FPDFFormObj_GetObject(leaf, 0)), FPDF_PAGEOBJ_PATH);
}

TEST(PageObjects, BrokenContentNeverCrashes) {
    const char* contents[] = {
        "0 0 10 10 re f ] ] >> q q q 1 2 3 cm BT Tj ET /Nope Do (unterminated",
        "BT /F9 12 Tf (no such font) Tj ET 5 5 m l c v y re S",
        "Q Q Q EMC EMC 0 0 1 1 re f",
        "/Fm0 Do BT ET BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI",
    };
    for (const char* content : contents) {
        Doc d(one_page(content, "/XObject << /Fm0 4 0 R >>"));
        ASSERT_TRUE(d.page());
        int n = FPDFPage_CountObjects(d.page());
        EXPECT_GE(n, 0) << content;
        for (int i = 0; i < n; ++i) {
            float l, b, r, t;
            FPDFPageObj_GetBounds(FPDFPage_GetObject(d.page(), i), &l, &b, &r, &t);
        }
    }
}
