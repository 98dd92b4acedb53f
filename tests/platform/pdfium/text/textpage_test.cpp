// Text pages: characters, generated spaces and line breaks, boxes, origins,
// angles, font sizes and the link from characters to their text objects.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../objects/pdf_fixture.h"

using pdf_fixture::Doc;
using pdf_fixture::one_page;
using pdf_fixture::stream;

namespace {

class TextPage {
public:
    explicit TextPage(FPDF_PAGE page) : tp_(FPDFText_LoadPage(page)) {}
    ~TextPage() { FPDFText_ClosePage(tp_); }
    TextPage(const TextPage&) = delete;
    TextPage& operator=(const TextPage&) = delete;
    FPDF_TEXTPAGE get() const { return tp_; }

    // Every character, generated ones included, with CR and LF spelled out.
    std::string plain() const {
        std::string s;
        int n = FPDFText_CountChars(tp_);
        for (int i = 0; i < n; ++i) {
            unsigned u = FPDFText_GetUnicode(tp_, i);
            s += u == 0x0D ? "\\r" : u == 0x0A ? "\\n" : u == 2 ? "<2>" : std::string(1, char(u));
        }
        return s;
    }

    // The characters as text, generated ones in brackets: [ ] [\r] [\n].
    std::string text() const {
        std::string s;
        int n = FPDFText_CountChars(tp_);
        for (int i = 0; i < n; ++i) {
            unsigned u = FPDFText_GetUnicode(tp_, i);
            std::string ch = u == 0x0D ? "\\r" : u == 0x0A ? "\\n" : u == 2 ? "<2>" : std::string(1, char(u));
            s += FPDFText_IsGenerated(tp_, i) ? "[" + ch + "]" : ch;
        }
        return s;
    }

private:
    FPDF_TEXTPAGE tp_;
};

}  // namespace

TEST(TextPage, GeneratedSpacesAndLineBreaks) {
    struct Case {
        const char* content;
        const char* text;
    } cases[] = {
        // Same line, gap wider than a quarter of the font size: one generated space.
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 20 0 Td (cd) Tj ET", "ab[ ]cd"},
        // Adjacent runs: nothing between them.
        {"BT /F1 10 Tf 100 700 Td (ab) Tj (cd) Tj ET", "abcd"},
        // A drawn space already separates the words.
        {"BT /F1 10 Tf 100 700 Td (ab ) Tj 20 0 Td (cd) Tj ET", "ab cd"},
        // Kerning inside TJ wide enough to be a word gap.
        {"BT /F1 10 Tf 100 700 Td [(ab) -600 (cd)] TJ ET", "ab[ ]cd"},
        // Next line: CR LF.
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 0 -14 Td (cd) Tj ET", "ab[\\r][\\n]cd"},
        // Back to the left margin on the same baseline counts as a new line.
        {"BT /F1 10 Tf 300 700 Td (ab) Tj -200 0 Td (cd) Tj ET", "ab[\\r][\\n]cd"},
        // A hyphen at a line end before a letter is reported as U+0002.
        {"BT /F1 10 Tf 100 700 Td (ex-) Tj 0 -14 Td (ample) Tj ET", "ex<2>[\\r][\\n]ample"},
        // ... but not before a digit.
        {"BT /F1 10 Tf 100 700 Td (1-) Tj 0 -14 Td (2) Tj ET", "1-[\\r][\\n]2"},
    };
    for (const Case& c : cases) {
        Doc d(one_page(c.content));
        TextPage tp(d.page());
        ASSERT_TRUE(tp.get());
        EXPECT_EQ(tp.text(), c.text) << c.content;
    }
}

TEST(TextPage, GeneratedCharactersHaveNoObjectOrOrigin) {
    Doc d(one_page("BT /F1 10 Tf 100 700 Td (a) Tj 50 0 Td (b) Tj ET"));
    TextPage tp(d.page());
    ASSERT_EQ(FPDFText_CountChars(tp.get()), 3);
    EXPECT_EQ(FPDFText_IsGenerated(tp.get(), 1), 1);
    double x, y;
    EXPECT_FALSE(FPDFText_GetCharOrigin(tp.get(), 1, &x, &y));
    EXPECT_EQ(FPDFText_GetTextObject(tp.get(), 1), nullptr);
    EXPECT_EQ(FPDFText_GetFontSize(tp.get(), 1), 0);
    FS_RECTF r;
    ASSERT_TRUE(FPDFText_GetLooseCharBox(tp.get(), 1, &r));
    EXPECT_FLOAT_EQ(r.left, r.right);
    EXPECT_FLOAT_EQ(r.top, r.bottom);
    FS_MATRIX m;
    EXPECT_FALSE(FPDFText_GetMatrix(tp.get(), 1, &m));
    // Out of range.
    EXPECT_EQ(FPDFText_IsGenerated(tp.get(), 3), -1);
    EXPECT_EQ(FPDFText_IsGenerated(tp.get(), -1), -1);
    EXPECT_EQ(FPDFText_GetCharAngle(tp.get(), 9), -1);
    EXPECT_EQ(FPDFText_CountChars(nullptr), -1);
}

TEST(TextPage, BoxesOriginsSizesAndMatrix) {
    Doc d(one_page("BT /F1 20 Tf 2 0 0 2 50 100 Tm 150 Tz (H) Tj ET"));
    TextPage tp(d.page());
    ASSERT_EQ(FPDFText_CountChars(tp.get()), 1);
    EXPECT_EQ(FPDFText_GetUnicode(tp.get(), 0), unsigned('H'));
    double x = 0, y = 0;
    ASSERT_TRUE(FPDFText_GetCharOrigin(tp.get(), 0, &x, &y));
    EXPECT_DOUBLE_EQ(x, 50);
    EXPECT_DOUBLE_EQ(y, 100);
    EXPECT_DOUBLE_EQ(FPDFText_GetFontSize(tp.get(), 0), 20);
    FS_MATRIX m;
    ASSERT_TRUE(FPDFText_GetMatrix(tp.get(), 0, &m));
    EXPECT_FLOAT_EQ(m.a, 3);  // horizontal scaling folded in
    EXPECT_FLOAT_EQ(m.d, 2);
    EXPECT_FLOAT_EQ(m.e, 50);
    FS_RECTF r;
    ASSERT_TRUE(FPDFText_GetLooseCharBox(tp.get(), 0, &r));
    // Helvetica H: advance 722/1000 x 20 pt x 3 = 43.3 wide.
    EXPECT_NEAR(r.left, 50, 0.01);
    EXPECT_NEAR(r.right, 50 + 43.32, 0.05);
    EXPECT_GT(r.top, 100 + 20);  // ascent x 2
    EXPECT_LT(r.bottom, 100);
}

TEST(TextPage, AnglesOfRotatedText) {
    struct Case {
        const char* tm;
        double angle;
    } cases[] = {
        {"1 0 0 1 100 100", 0},
        {"0 1 -1 0 100 100", M_PI / 2},
        {"-1 0 0 -1 100 100", M_PI},
        {"0 -1 1 0 100 100", 3 * M_PI / 2},
        {"0.7071 0.7071 -0.7071 0.7071 100 100", M_PI / 4},
    };
    for (const Case& c : cases) {
        Doc d(one_page(std::string("BT /F1 10 Tf ") + c.tm + " Tm (A) Tj ET"));
        TextPage tp(d.page());
        ASSERT_EQ(FPDFText_CountChars(tp.get()), 1) << c.tm;
        EXPECT_NEAR(FPDFText_GetCharAngle(tp.get(), 0), c.angle, 1e-3) << c.tm;
    }
}

TEST(TextPage, CharactersPointAtTheirTextObjects) {
    Doc d(one_page("BT /F1 10 Tf 100 700 Td (ab) Tj (c) Tj ET /Fm0 Do", "/XObject << /Fm0 6 0 R >>",
                   {stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Matrix [1 0 0 1 0 -100] "
                           "/Resources << /Font << /F1 5 0 R >> >>",
                           "BT /F1 10 Tf 100 700 Td (d) Tj ET")}));
    TextPage tp(d.page());
    ASSERT_EQ(FPDFText_CountChars(tp.get()), 6) << "abc, CR LF, d";
    FPDF_PAGEOBJECT first = FPDFPage_GetObject(d.page(), 0);
    FPDF_PAGEOBJECT second = FPDFPage_GetObject(d.page(), 1);
    EXPECT_EQ(FPDFText_GetTextObject(tp.get(), 0), first);
    EXPECT_EQ(FPDFText_GetTextObject(tp.get(), 1), first);
    EXPECT_EQ(FPDFText_GetTextObject(tp.get(), 2), second);
    FPDF_PAGEOBJECT form = FPDFPage_GetObject(d.page(), 2);
    EXPECT_EQ(FPDFText_GetTextObject(tp.get(), 5), FPDFFormObj_GetObject(form, 0));
    // Text inside the form reports page space.
    double x, y;
    ASSERT_TRUE(FPDFText_GetCharOrigin(tp.get(), 5, &x, &y));
    EXPECT_DOUBLE_EQ(y, 600);
    EXPECT_EQ(FPDFText_GetFontWeight(tp.get(), 0), -1);  // Helvetica here has no descriptor
}

TEST(TextPage, LigatureGivesSeveralCharactersSharingABox) {
    // A ToUnicode map sending code 1 to "fi".
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def "
        "1 begincodespacerange <00> <FF> endcodespacerange "
        "1 beginbfchar <01> <00660069> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    Doc d(one_page("BT /F2 10 Tf 100 700 Td (\x01) Tj ET", "/Font << /F2 6 0 R >>",
                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>",
                    stream("", cmap)}));
    TextPage tp(d.page());
    ASSERT_EQ(FPDFText_CountChars(tp.get()), 2);
    EXPECT_EQ(FPDFText_GetUnicode(tp.get(), 0), unsigned('f'));
    EXPECT_EQ(FPDFText_GetUnicode(tp.get(), 1), unsigned('i'));
    FS_RECTF a, b;
    ASSERT_TRUE(FPDFText_GetLooseCharBox(tp.get(), 0, &a));
    ASSERT_TRUE(FPDFText_GetLooseCharBox(tp.get(), 1, &b));
    EXPECT_FLOAT_EQ(a.left, b.left);
    EXPECT_FLOAT_EQ(a.right, b.right);
}

TEST(TextPage, VerticalTextRunsDownWithoutBreaks) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange "
        "2 beginbfchar <0041> <4E00> <0042> <4E8C> endbfchar endcmap CMapName currentdict /CMap defineresource "
        "pop end end";
    Doc d(one_page("BT /F2 20 Tf 300 700 Td <004100420041> Tj ET", "/Font << /F2 6 0 R >>",
                   {"<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /Identity-V "
                    "/DescendantFonts [7 0 R] /ToUnicode 8 0 R >>",
                    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mincho /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName /Mincho "
                    "/Flags 4 /FontBBox [0 -141 1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /StemV 80 >> "
                    "/DW 1000 >>",
                    stream("", cmap)}));
    TextPage tp(d.page());
    ASSERT_EQ(FPDFText_CountChars(tp.get()), 3);
    EXPECT_EQ(FPDFText_GetUnicode(tp.get(), 1), 0x4E8Cu);
    double x0, y0, x1, y1;
    ASSERT_TRUE(FPDFText_GetCharOrigin(tp.get(), 0, &x0, &y0));
    ASSERT_TRUE(FPDFText_GetCharOrigin(tp.get(), 1, &x1, &y1));
    EXPECT_DOUBLE_EQ(x0, x1);
    EXPECT_NEAR(y0 - y1, 20, 0.01);  // one em down per character
}

TEST(TextPage, EmptyAndBrokenPages) {
    Doc empty(one_page(""));
    TextPage tp(empty.page());
    ASSERT_TRUE(tp.get());
    EXPECT_EQ(FPDFText_CountChars(tp.get()), 0);
    EXPECT_EQ(FPDFText_LoadPage(nullptr), nullptr);

    Doc broken(one_page("BT /F1 10 Tf (ab) Tj ] >> (cd) Tj /F7 3 Tf (x) Tj"));
    TextPage tp2(broken.page());
    ASSERT_TRUE(tp2.get());
    EXPECT_GE(FPDFText_CountChars(tp2.get()), 2);

    // Contents that cannot be decoded: no characters, but a text page all the same.
    Doc undecodable(pdf_fixture::build(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
         stream("/Filter /FlateDecode", "this is not deflated data at all")}));
    TextPage tp3(undecodable.page());
    ASSERT_TRUE(tp3.get());
    EXPECT_EQ(FPDFText_CountChars(tp3.get()), 0);
    EXPECT_EQ(FPDFPage_CountObjects(undecodable.page()), 0);
}

TEST(TextPage, OutlivesItsClosedPage) {
    std::string bytes = one_page("BT /F1 10 Tf 100 700 Td (ab) Tj ET");
    FPDF_InitLibrary();
    FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
    ASSERT_TRUE(doc);
    FPDF_PAGE page = FPDF_LoadPage(doc, 0);
    FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(doc);
    ASSERT_EQ(FPDFText_CountChars(tp), 2);
    EXPECT_NE(FPDFText_GetTextObject(tp, 1), nullptr);
    FPDFText_ClosePage(tp);
}

TEST(TextPage, GhostscriptPageWithEmbeddedSubsetFonts) {
    // Ghostscript embeds these fonts as subsets with their own encodings.
    const std::string dir = testing::TempDir() + "/textpage_gs_" + std::to_string(::getpid());
    std::string mk = "mkdir -p '" + dir + "'";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    std::ofstream(dir + "/in.ps") << "/NimbusSans-Regular findfont 12 scalefont setfont\n"
                                     "72 700 moveto (Hello World) show 72 680 moveto (Second line, with-) show\n"
                                     "72 660 moveto (hyphen) show\n"
                                     "/NimbusRoman-Bold findfont 20 scalefont setfont 300 500 moveto 90 rotate (Up) show\n"
                                     "showpage\n";
    std::string gs = "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + dir + "/out.pdf' '" + dir +
                     "/in.ps' > /dev/null 2>&1";
    if (std::system(gs.c_str()) != 0) GTEST_SKIP() << "Ghostscript is not available";
    std::ifstream in(dir + "/out.pdf", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;

    Doc d(bytes.str());
    ASSERT_TRUE(d.page());
    TextPage tp(d.page());
    EXPECT_EQ(tp.plain(), "Hello World\\r\\nSecond line, with<2>\\r\\nhyphen\\r\\nUp");
    int n = FPDFText_CountChars(tp.get());
    EXPECT_NEAR(FPDFText_GetCharAngle(tp.get(), n - 1), M_PI / 2, 1e-4);

    FPDF_FONT font = FPDFTextObj_GetFont(FPDFText_GetTextObject(tp.get(), 0));
    ASSERT_TRUE(font);
    char name[128] = {};
    ASSERT_LE(FPDFFont_GetBaseFontName(font, name, sizeof name), sizeof name);
    EXPECT_NE(std::string(name).find("+NimbusSans-Regular"), std::string::npos) << name;
    EXPECT_EQ(FPDFFont_GetIsEmbedded(font), 1);
    float w = 0;
    EXPECT_TRUE(FPDFFont_GetGlyphWidth(font, 'H', 1000, &w));
    EXPECT_GT(w, 600);
    EXPECT_LT(w, 800);
}
