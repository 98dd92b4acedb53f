// Annotation dictionaries through FPDFPage_*Annot* and FPDFAnnot_*.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "pdfium_api.h"

using pdf_fixture::Builder;
using pdf_fixture::Doc;
using pdf_fixture::read_text;
using pdf_fixture::ref;
using pdf_fixture::ws;

namespace {

// One 100 x 100 page whose /Annots holds, in order: a link, a square with a
// red appearance (BBox 0 0 1 1 mapped onto its /Rect) and a pop-up, a
// free-text annotation without appearance, and the pop-up.
std::string annots_pdf() {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    int link = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] >>");
    int ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg 0 0 1 1 re f");
    int square = b.reserve();
    int popup = b.add("<< /Type /Annot /Subtype /Popup /Rect [60 60 90 90] /Parent " + ref(square) + " >>");
    b.set(square, "<< /Type /Annot /Subtype /Square /Rect [20 20 40 40] /C [0 0 1] /AP << /N " + ref(ap) +
                      " >> /Popup " + ref(popup) + " /F 4 >>");
    int freetext = b.add("<< /Type /Annot /Subtype /FreeText /Rect [50 10 90 30] /C [0.5] /CA 0.25 "
                         "/Border [1 2 3] /L [1 2 3 4] /Vertices [1 2 3 4 5 6] /Contents (Note) >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [" + ref(link) + " " +
                    ref(square) + " " + ref(freetext) + " " + ref(popup) + "] >>");
    return b.build(catalog);
}

struct Annot {
    FPDF_ANNOTATION h;
    explicit Annot(FPDF_ANNOTATION a) : h(a) {}
    ~Annot() { FPDFPage_CloseAnnot(h); }
    Annot(const Annot&) = delete;
    Annot& operator=(const Annot&) = delete;
};

TEST(PdfiumAnnot, IndicesArePositionsInAnnotsWithLinksIncluded) {
    Doc d(annots_pdf());
    ASSERT_NE(d.page, nullptr);
    ASSERT_EQ(FPDFPage_GetAnnotCount(d.page), 4);
    const int subtypes[] = {FPDF_ANNOT_LINK, FPDF_ANNOT_SQUARE, FPDF_ANNOT_FREETEXT, FPDF_ANNOT_POPUP};
    for (int i = 0; i < 4; ++i) {
        Annot a(FPDFPage_GetAnnot(d.page, i));
        ASSERT_NE(a.h, nullptr);
        EXPECT_EQ(FPDFAnnot_GetSubtype(a.h), subtypes[i]);
        EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, a.h), i);
    }
    // A linked annotation is the same dictionary as the one in /Annots.
    Annot square(FPDFPage_GetAnnot(d.page, 1));
    Annot popup(FPDFAnnot_GetLinkedAnnot(square.h, "Popup"));
    ASSERT_NE(popup.h, nullptr);
    EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, popup.h), 3);
    Annot parent(FPDFAnnot_GetLinkedAnnot(popup.h, "Parent"));
    EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, parent.h), 1);
    EXPECT_EQ(FPDFAnnot_GetLinkedAnnot(square.h, "IRT"), nullptr);
    EXPECT_EQ(FPDFAnnot_GetLinkedAnnot(square.h, "C"), nullptr);  // not a dictionary
}

TEST(PdfiumAnnot, CreateAppendsAndRemoveTakesOnlyThatEntry) {
    Doc d(annots_pdf());
    Annot made(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_STAMP));
    ASSERT_NE(made.h, nullptr);
    EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, made.h), 4);
    EXPECT_EQ(FPDFAnnot_GetSubtype(made.h), FPDF_ANNOT_STAMP);
    FS_RECTF r;
    ASSERT_TRUE(FPDFAnnot_GetRect(made.h, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_TRUE(FPDFAnnot_HasKey(made.h, "P"));
    EXPECT_EQ(FPDFAnnot_GetValueType(made.h, "P"), FPDF_OBJECT_DICTIONARY);

    // Subtypes the program builds itself as placeholders are refused.
    for (int subtype : {FPDF_ANNOT_LINE, FPDF_ANNOT_POLYGON, FPDF_ANNOT_WIDGET, FPDF_ANNOT_UNKNOWN, 99, -1})
        EXPECT_EQ(FPDFPage_CreateAnnot(d.page, subtype), nullptr) << subtype;
    EXPECT_EQ(FPDFPage_GetAnnotCount(d.page), 5);

    // Removing the square leaves its pop-up in place; later entries move up.
    Annot freetext(FPDFPage_GetAnnot(d.page, 2));
    ASSERT_TRUE(FPDFPage_RemoveAnnot(d.page, 1));
    EXPECT_EQ(FPDFPage_GetAnnotCount(d.page), 4);
    EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, freetext.h), 1);
    EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, made.h), 3);
    Annot popup(FPDFPage_GetAnnot(d.page, 2));
    EXPECT_EQ(FPDFAnnot_GetSubtype(popup.h), FPDF_ANNOT_POPUP);

    EXPECT_FALSE(FPDFPage_RemoveAnnot(d.page, 4));
    EXPECT_FALSE(FPDFPage_RemoveAnnot(d.page, -1));
    EXPECT_EQ(FPDFPage_GetAnnotCount(d.page), 4);
}

TEST(PdfiumAnnot, ColourIsReadOnlyWithoutNormalAppearance) {
    Doc d(annots_pdf());
    Annot square(FPDFPage_GetAnnot(d.page, 1));
    Annot freetext(FPDFPage_GetAnnot(d.page, 2));
    unsigned R = 1, G = 1, B = 1, A = 1;
    // The square has an appearance: the program must read it from there.
    EXPECT_FALSE(FPDFAnnot_GetColor(square.h, FPDFANNOT_COLORTYPE_Color, &R, &G, &B, &A));
    EXPECT_FALSE(FPDFAnnot_SetColor(square.h, FPDFANNOT_COLORTYPE_Color, 1, 2, 3, 4));

    ASSERT_TRUE(FPDFAnnot_GetColor(freetext.h, FPDFANNOT_COLORTYPE_Color, &R, &G, &B, &A));
    EXPECT_EQ(R, 128u);  // gray 0.5
    EXPECT_EQ(G, 128u);
    EXPECT_EQ(B, 128u);
    EXPECT_EQ(A, 64u);  // /CA 0.25
    // No /IC: black.
    ASSERT_TRUE(FPDFAnnot_GetColor(freetext.h, FPDFANNOT_COLORTYPE_InteriorColor, &R, &G, &B, &A));
    EXPECT_EQ(R + G + B, 0u);

    EXPECT_FALSE(FPDFAnnot_SetColor(freetext.h, FPDFANNOT_COLORTYPE_Color, 256, 0, 0, 255));
    EXPECT_FALSE(FPDFAnnot_SetColor(freetext.h, 2, 0, 0, 0, 255));
    ASSERT_TRUE(FPDFAnnot_SetColor(freetext.h, FPDFANNOT_COLORTYPE_InteriorColor, 255, 0, 51, 255));
    ASSERT_TRUE(FPDFAnnot_GetColor(freetext.h, FPDFANNOT_COLORTYPE_InteriorColor, &R, &G, &B, &A));
    EXPECT_EQ(R, 255u);
    EXPECT_EQ(G, 0u);
    EXPECT_EQ(B, 51u);
    EXPECT_EQ(A, 255u);

    // A new highlight without /C reports yellow.
    Annot hl(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_HIGHLIGHT));
    ASSERT_TRUE(FPDFAnnot_GetColor(hl.h, FPDFANNOT_COLORTYPE_Color, &R, &G, &B, &A));
    EXPECT_EQ(R, 255u);
    EXPECT_EQ(G, 255u);
    EXPECT_EQ(B, 0u);
}

TEST(PdfiumAnnot, SetAppearanceRoundTripsAndRemoves) {
    Doc d(annots_pdf());
    Annot square(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_SQUARE));
    FS_RECTF rect{10, 30, 30, 10};
    ASSERT_TRUE(FPDFAnnot_SetRect(square.h, &rect));
    const std::u16string content = u"/GS gs 1 0 0 rg 10 10 20 20 re f";
    ASSERT_TRUE(FPDFAnnot_SetAP(square.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, ws(content)));
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) {
                  return FPDFAnnot_GetAP(square.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, b, n);
              }),
              content);
    EXPECT_EQ(FPDFAnnot_GetAP(square.h, FPDF_ANNOT_APPEARANCEMODE_DOWN, nullptr, 0), 2u);
    EXPECT_FALSE(FPDFAnnot_SetAP(square.h, 3, ws(content)));

    ASSERT_TRUE(FPDFAnnot_SetAP(square.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr));
    EXPECT_EQ(FPDFAnnot_GetAP(square.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr, 0), 2u);
    EXPECT_FALSE(FPDFAnnot_HasKey(square.h, "AP"));
}

TEST(PdfiumAnnot, AttachmentPointsAreGroupsOfEight) {
    Doc d(annots_pdf());
    Annot hl(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_HIGHLIGHT));
    EXPECT_EQ(FPDFAnnot_CountAttachmentPoints(hl.h), 0u);
    FS_QUADPOINTSF q1{10, 20, 30, 20, 10, 10, 30, 10};
    FS_QUADPOINTSF q2{40, 60, 80, 60, 40, 50, 80, 50};
    FS_QUADPOINTSF out{};
    EXPECT_FALSE(FPDFAnnot_SetAttachmentPoints(hl.h, 0, &q1));  // replaces existing groups only
    ASSERT_TRUE(FPDFAnnot_AppendAttachmentPoints(hl.h, &q1));
    ASSERT_TRUE(FPDFAnnot_AppendAttachmentPoints(hl.h, &q1));
    ASSERT_EQ(FPDFAnnot_CountAttachmentPoints(hl.h), 2u);
    ASSERT_TRUE(FPDFAnnot_SetAttachmentPoints(hl.h, 1, &q2));
    ASSERT_TRUE(FPDFAnnot_GetAttachmentPoints(hl.h, 1, &out));
    EXPECT_EQ(out.x1, 40);
    EXPECT_EQ(out.y1, 60);
    EXPECT_EQ(out.x4, 80);
    EXPECT_EQ(out.y4, 50);
    ASSERT_TRUE(FPDFAnnot_GetAttachmentPoints(hl.h, 0, &out));
    EXPECT_EQ(out.x2, 30);
    EXPECT_FALSE(FPDFAnnot_GetAttachmentPoints(hl.h, 2, &out));
    EXPECT_FALSE(FPDFAnnot_SetAttachmentPoints(hl.h, 2, &q2));
    FS_QUADPOINTSF bad = q1;
    bad.y3 = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(FPDFAnnot_AppendAttachmentPoints(hl.h, &bad));
    EXPECT_EQ(FPDFAnnot_CountAttachmentPoints(hl.h), 2u);
}

TEST(PdfiumAnnot, InkStrokesAppendReadAndRemove) {
    Doc d(annots_pdf());
    Annot ink(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_INK));
    const FS_POINTF s0[] = {{1, 2}, {3, 4}, {5, 6}};
    const FS_POINTF s1[] = {{7, 8}};
    EXPECT_EQ(FPDFAnnot_AddInkStroke(ink.h, s0, 3), 0);
    EXPECT_EQ(FPDFAnnot_AddInkStroke(ink.h, s1, 1), 1);
    EXPECT_EQ(FPDFAnnot_AddInkStroke(ink.h, s1, 0), -1);
    EXPECT_EQ(FPDFAnnot_AddInkStroke(ink.h, nullptr, 1), -1);
    ASSERT_EQ(FPDFAnnot_GetInkListCount(ink.h), 2u);

    FS_POINTF buf[3] = {};
    EXPECT_EQ(FPDFAnnot_GetInkListPath(ink.h, 0, nullptr, 0), 3u);
    EXPECT_EQ(FPDFAnnot_GetInkListPath(ink.h, 0, buf, 2), 3u);  // too small: nothing copied
    EXPECT_EQ(buf[0].x, 0);
    EXPECT_EQ(FPDFAnnot_GetInkListPath(ink.h, 0, buf, 3), 3u);
    EXPECT_EQ(buf[2].x, 5);
    EXPECT_EQ(buf[2].y, 6);
    EXPECT_EQ(FPDFAnnot_GetInkListPath(ink.h, 2, buf, 3), 0u);

    // Strokes go on ink annotations only.
    Annot square(FPDFPage_GetAnnot(d.page, 1));
    EXPECT_EQ(FPDFAnnot_AddInkStroke(square.h, s0, 3), -1);

    ASSERT_TRUE(FPDFAnnot_RemoveInkList(ink.h));
    EXPECT_EQ(FPDFAnnot_GetInkListCount(ink.h), 0u);
}

TEST(PdfiumAnnot, ValuesOfEveryKind) {
    Doc d(annots_pdf());
    Annot ft(FPDFPage_GetAnnot(d.page, 2));

    const std::u16string text = u"Caf\u00e9 \u4e2d \U0001F600";
    ASSERT_TRUE(FPDFAnnot_SetStringValue(ft.h, "Contents", ws(text)));
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) { return FPDFAnnot_GetStringValue(ft.h, "Contents", b, n); }),
              text);
    // Names read as text; other types and absent keys give the empty text.
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) { return FPDFAnnot_GetStringValue(ft.h, "Subtype", b, n); }),
              u"FreeText");
    EXPECT_EQ(FPDFAnnot_GetStringValue(ft.h, "Rect", nullptr, 0), 2u);
    EXPECT_EQ(FPDFAnnot_GetStringValue(ft.h, "Nope", nullptr, 0), 2u);

    struct Case {
        const char* key;
        int type;
    } cases[] = {{"Contents", FPDF_OBJECT_STRING}, {"Subtype", FPDF_OBJECT_NAME}, {"Rect", FPDF_OBJECT_ARRAY},
                 {"CA", FPDF_OBJECT_NUMBER},       {"Nope", FPDF_OBJECT_UNKNOWN}};
    for (const Case& c : cases) EXPECT_EQ(FPDFAnnot_GetValueType(ft.h, c.key), c.type) << c.key;

    float v = 0;
    ASSERT_TRUE(FPDFAnnot_GetNumberValue(ft.h, "CA", &v));
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_FALSE(FPDFAnnot_GetNumberValue(ft.h, "Contents", &v));

    float h = 0, vr = 0, w = 0;
    ASSERT_TRUE(FPDFAnnot_GetBorder(ft.h, &h, &vr, &w));
    EXPECT_EQ(w, 3);
    ASSERT_TRUE(FPDFAnnot_SetBorder(ft.h, 0, 0, 2.5f));
    ASSERT_TRUE(FPDFAnnot_GetBorder(ft.h, &h, &vr, &w));
    EXPECT_EQ(w, 2.5f);

    FS_POINTF start{}, end{};
    ASSERT_TRUE(FPDFAnnot_GetLine(ft.h, &start, &end));
    EXPECT_EQ(end.y, 4);
    FS_POINTF verts[3];
    EXPECT_EQ(FPDFAnnot_GetVertices(ft.h, nullptr, 0), 3u);
    EXPECT_EQ(FPDFAnnot_GetVertices(ft.h, verts, 3), 3u);
    EXPECT_EQ(verts[2].x, 5);

    ASSERT_TRUE(FPDFAnnot_SetFlags(ft.h, 0x5A5A));
    EXPECT_EQ(FPDFAnnot_GetFlags(ft.h), 0x5A5A);
    FS_RECTF r{90, 5, 50, 25};  // unordered: stored normalised
    ASSERT_TRUE(FPDFAnnot_SetRect(ft.h, &r));
    ASSERT_TRUE(FPDFAnnot_GetRect(ft.h, &r));
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.bottom, 5);
    EXPECT_EQ(r.top, 25);
}

TEST(PdfiumAnnot, NormalAppearanceObjectsAndStates) {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    int on = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 5 5 re f 0 0 m 5 5 l S");
    int off = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    int annot = b.add("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AS /On /AP << /N << /On " + ref(on) +
                      " /Off " + ref(off) + " >> >> >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [" + ref(annot) + "] >>");
    Doc d(b.build(catalog));
    Annot a(FPDFPage_GetAnnot(d.page, 0));
    EXPECT_EQ(read_text([&](FPDF_WCHAR* buf, unsigned long n) {
                  return FPDFAnnot_GetAP(a.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, buf, n);
              }),
              u"0 0 1 rg 0 0 5 5 re f 0 0 m 5 5 l S");
    FPDF_PAGEOBJECT first = FPDFAnnot_GetObject(a.h, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FPDFPageObj_GetType(first), FPDF_PAGEOBJ_PATH);
    EXPECT_EQ(FPDFAnnot_GetObject(a.h, 0), first);  // recorded once
    EXPECT_NE(FPDFAnnot_GetObject(a.h, 1), nullptr);
    EXPECT_EQ(FPDFAnnot_GetObject(a.h, 2), nullptr);
    EXPECT_EQ(FPDFAnnot_GetObject(a.h, -1), nullptr);

    // A new normal appearance is recorded afresh.
    ASSERT_TRUE(FPDFAnnot_SetAP(a.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, ws(u"0 0 10 10 re f")));
    ASSERT_NE(FPDFAnnot_GetObject(a.h, 0), nullptr);
    EXPECT_EQ(FPDFAnnot_GetObject(a.h, 1), nullptr);
}

TEST(PdfiumAnnot, BadHandlesAndArgumentsFail) {
    Doc d(annots_pdf());
    Annot a(FPDFPage_GetAnnot(d.page, 2));
    unsigned R, G, B, A;
    float f;
    FS_RECTF r;
    FS_POINTF p;
    FS_QUADPOINTSF q{};
    EXPECT_EQ(FPDFPage_GetAnnotIndex(nullptr, a.h), -1);
    EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, nullptr), -1);
    EXPECT_EQ(FPDFPage_CreateAnnot(nullptr, FPDF_ANNOT_TEXT), nullptr);
    EXPECT_FALSE(FPDFPage_RemoveAnnot(nullptr, 0));
    EXPECT_FALSE(FPDFAnnot_GetRect(nullptr, &r));
    EXPECT_FALSE(FPDFAnnot_GetRect(a.h, nullptr));
    EXPECT_FALSE(FPDFAnnot_SetRect(a.h, nullptr));
    EXPECT_EQ(FPDFAnnot_GetFlags(nullptr), 0);
    EXPECT_FALSE(FPDFAnnot_SetFlags(nullptr, 4));
    EXPECT_FALSE(FPDFAnnot_HasKey(a.h, nullptr));
    EXPECT_EQ(FPDFAnnot_GetValueType(nullptr, "Rect"), FPDF_OBJECT_UNKNOWN);
    EXPECT_EQ(FPDFAnnot_GetStringValue(a.h, nullptr, nullptr, 0), 0u);
    EXPECT_FALSE(FPDFAnnot_SetStringValue(a.h, nullptr, nullptr));
    EXPECT_FALSE(FPDFAnnot_GetNumberValue(a.h, "CA", nullptr));
    EXPECT_FALSE(FPDFAnnot_GetColor(a.h, 0, nullptr, &G, &B, &A));
    EXPECT_FALSE(FPDFAnnot_GetColor(nullptr, 0, &R, &G, &B, &A));
    EXPECT_FALSE(FPDFAnnot_GetBorder(a.h, &f, nullptr, &f));
    EXPECT_FALSE(FPDFAnnot_SetBorder(a.h, 0, 0, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(FPDFAnnot_GetLine(nullptr, &p, &p));
    EXPECT_EQ(FPDFAnnot_GetVertices(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(FPDFAnnot_GetInkListCount(nullptr), 0u);
    EXPECT_FALSE(FPDFAnnot_RemoveInkList(nullptr));
    EXPECT_EQ(FPDFAnnot_CountAttachmentPoints(nullptr), 0u);
    EXPECT_FALSE(FPDFAnnot_AppendAttachmentPoints(a.h, nullptr));
    EXPECT_FALSE(FPDFAnnot_SetAttachmentPoints(nullptr, 0, &q));
    EXPECT_EQ(FPDFAnnot_GetAP(nullptr, 0, nullptr, 0), 0u);
    EXPECT_FALSE(FPDFAnnot_SetAP(nullptr, 0, nullptr));
    EXPECT_EQ(FPDFAnnot_GetLinkedAnnot(a.h, nullptr), nullptr);
    EXPECT_EQ(FPDFAnnot_GetObject(nullptr, 0), nullptr);
    EXPECT_FALSE(FPDFAnnot_AppendObject(a.h, nullptr));
    FPDFPage_CloseAnnot(nullptr);

    // A handle that was closed is refused rather than used.
    FPDF_ANNOTATION stale = FPDFPage_GetAnnot(d.page, 0);
    FPDFPage_CloseAnnot(stale);
    EXPECT_EQ(FPDFAnnot_GetFlags(stale), 0);
    EXPECT_FALSE(FPDFAnnot_SetFlags(stale, 4));
}

TEST(PdfiumAnnot, DamagedAnnotsEntriesAreSkipped) {
    Builder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.reserve();
    int bad_ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 99 0 R",
                              "q 1 0 0 rg 0 0 10 10 re f /X0 Do ) ] >> BT /F9 12 Tf (x) Tj");
    int annot = b.add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N " + ref(bad_ap) + " >> >>");
    int cyclic = b.reserve();
    b.set(cyclic, "<< /Type /Annot /Subtype /Text /Rect (x) /Popup " + ref(cyclic) + " /QuadPoints [1 2 3] >>");
    // An appearance that draws itself, and generated appearances fed with
    // absurd geometry and wrong types.
    int self_ap = b.reserve();
    b.set(self_ap, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /S " +
                       ref(self_ap) + " >> >> /Length 6 >>\nstream\n/S Do \nendstream");
    std::string hostile;
    for (const char* body : {"/Subtype /Squiggly /QuadPoints [0 1e30 1e30 1e30 0 0 1e30 0]",
                             "/Subtype /Highlight /QuadPoints [/a (b) [] << >> 1 2 3 4]",
                             "/Subtype /Ink /InkList [5 (x) [1] [1 2 3] [[1 2]]] /BS << /W (wide) >>",
                             "/Subtype /Circle /Border [0 0 1e30] /IC [2 -1 0]",
                             "/Subtype /Square /C [(r) /g 0.5]",
                             "/Subtype /Stamp /AS /On /AP << /N << /Off 1 0 R >> >>"}) {
        hostile += ref(b.add(std::string("<< /Type /Annot /Rect [0 0 100 100] ") + body + " >>")) + " ";
    }
    int selfish = b.add("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N " + ref(self_ap) + " >> >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 100 100] /Annots [77 0 R 42 null " +
                    ref(annot) + " " + ref(cyclic) + " " + hostile + ref(selfish) + "] >>");
    Doc d(b.build(catalog));
    ASSERT_NE(d.page, nullptr);
    ASSERT_EQ(FPDFPage_GetAnnotCount(d.page), 12);
    EXPECT_EQ(FPDFPage_GetAnnot(d.page, 0), nullptr);
    EXPECT_EQ(FPDFPage_GetAnnot(d.page, 1), nullptr);
    EXPECT_EQ(FPDFPage_GetAnnot(d.page, 2), nullptr);
    Annot c(FPDFPage_GetAnnot(d.page, 4));
    FS_RECTF r;
    EXPECT_FALSE(FPDFAnnot_GetRect(c.h, &r));
    EXPECT_EQ(FPDFAnnot_CountAttachmentPoints(c.h), 0u);
    Annot self(FPDFAnnot_GetLinkedAnnot(c.h, "Popup"));
    EXPECT_EQ(FPDFPage_GetAnnotIndex(d.page, self.h), 4);

    // Rendering draws what it can and leaves the rest.
    FPDF_BITMAP bmp = pdf_fixture::render_white(d.page, 100, 100, FPDF_ANNOT);
    EXPECT_EQ(pdf_fixture::pixel_at(bmp, 5, 5).r, 255);
    FPDFBitmap_Destroy(bmp);

    // Readers give failure values, never garbage.
    for (int i = 5; i < 12; ++i) {
        Annot h(FPDFPage_GetAnnot(d.page, i));
        ASSERT_NE(h.h, nullptr) << i;
        FS_POINTF pts[4];
        FS_QUADPOINTSF q;
        unsigned R, G, B, A;
        for (unsigned long k = 0; k < FPDFAnnot_GetInkListCount(h.h); ++k) FPDFAnnot_GetInkListPath(h.h, k, pts, 4);
        for (size_t k = 0; k < FPDFAnnot_CountAttachmentPoints(h.h); ++k) FPDFAnnot_GetAttachmentPoints(h.h, k, &q);
        FPDFAnnot_GetColor(h.h, FPDFANNOT_COLORTYPE_Color, &R, &G, &B, &A);
        FPDFAnnot_GetAP(h.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr, 0);
        FPDFAnnot_GetObject(h.h, 0);
    }
}

TEST(PdfiumAnnot, ChangesReachIncrementalSaves) {
    std::string original = annots_pdf();
    std::string saved;
    {
        Doc d(original);
        Annot ft(FPDFPage_GetAnnot(d.page, 2));
        ASSERT_TRUE(FPDFAnnot_SetFlags(ft.h, 0x5A5A));
        Annot made(FPDFPage_CreateAnnot(d.page, FPDF_ANNOT_SQUARE));
        ASSERT_TRUE(FPDFAnnot_SetAP(made.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, ws(u"0 0 1 rg 0 0 5 5 re f")));
        saved = pdf_fixture::save(d.doc, FPDF_INCREMENTAL);
    }
    ASSERT_GT(saved.size(), original.size());
    EXPECT_EQ(saved.compare(0, original.size(), original), 0);
    EXPECT_NE(saved.find("23130", original.size()), std::string::npos);  // the flags marker
    EXPECT_TRUE(pdf_fixture::qpdf_accepts(saved, testing::TempDir() + "pdfium_annot_incremental.pdf"));

    Doc again(saved);
    ASSERT_EQ(FPDFPage_GetAnnotCount(again.page), 5);
    Annot ft(FPDFPage_GetAnnot(again.page, 2));
    EXPECT_EQ(FPDFAnnot_GetFlags(ft.h), 0x5A5A);
    Annot made(FPDFPage_GetAnnot(again.page, 4));
    EXPECT_EQ(read_text([&](FPDF_WCHAR* b, unsigned long n) {
                  return FPDFAnnot_GetAP(made.h, FPDF_ANNOT_APPEARANCEMODE_NORMAL, b, n);
              }),
              u"0 0 1 rg 0 0 5 5 re f");
}

}  // namespace
