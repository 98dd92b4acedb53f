// New, deleted, moved and imported pages: order, identity of open pages,
// annotations brought along, and files that stay valid.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace {

testing::Environment *const g_env = testing::AddGlobalTestEnvironment(new fixture::LibraryEnvironment);

using fixture::Doc;

std::vector<int> widths(FPDF_DOCUMENT doc) {
    std::vector<int> out;
    for (int i = 0; i < FPDF_GetPageCount(doc); ++i) {
        FS_SIZEF size{};
        EXPECT_TRUE(FPDF_GetPageSizeByIndexF(doc, i, &size));
        out.push_back(static_cast<int>(size.width));
    }
    return out;
}

std::string save(FPDF_DOCUMENT doc) {
    fixture::Writer w;
    EXPECT_TRUE(FPDF_SaveAsCopy(doc, &w, 0));
    return w.bytes;
}

int page_objects(const std::string &bytes) {
    static const std::regex page("/Type\\s*/Page(?![s\\w])");
    return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
}

void expect_qpdf_valid(const std::string &bytes, int pages) {
    fixture::TempDir dir;
    std::string path = dir.file("out.pdf");
    fixture::write_file(path, bytes);
    auto check = fixture::run("qpdf --check '" + path + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    auto count = fixture::run("qpdf --show-npages '" + path + "'");
    EXPECT_EQ(std::stoi(count.output), pages);
}

TEST(PageTree, NewAndDeletedPages) {
    Doc doc(fixture::pages_of_widths({100, 101, 102}));
    FPDF_PAGE added = FPDFPage_New(doc.get(), 1, 300, 400);
    ASSERT_NE(added, nullptr);
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(added), 300);
    EXPECT_EQ(widths(doc.get()), (std::vector<int>{100, 300, 101, 102}));
    FPDF_PAGE at_end = FPDFPage_New(doc.get(), 99, 50, 50);  // clamped
    FPDF_ClosePage(at_end);
    EXPECT_EQ(widths(doc.get()), (std::vector<int>{100, 300, 101, 102, 50}));
    EXPECT_EQ(FPDFPage_New(doc.get(), 0, 0, 10), nullptr);

    FPDFPage_Delete(doc.get(), 0);
    FPDFPage_Delete(doc.get(), 17);  // ignored
    FPDFPage_Delete(doc.get(), -1);
    EXPECT_EQ(widths(doc.get()), (std::vector<int>{300, 101, 102, 50}));
    // The new page is still the open one, wherever it now is.
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(added), 300);
    FPDF_BITMAP bmp = FPDFBitmap_Create(10, 10, 1);
    FPDF_RenderPageBitmap(bmp, added, 0, 0, 10, 10, 0, 0);
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(added);
    expect_qpdf_valid(save(doc.get()), 4);
}

TEST(PageTree, MovesKeepIdentityAndOrder) {
    // Each page draws a square whose size tells it apart.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < 5; ++i) {
        kids += std::to_string(3 + 2 * i) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 + i) +
                         " 100] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        bodies.push_back(fixture::stream("", "1 0 0 rg 0 0 " + std::to_string(10 * (i + 1)) + " 100 re f"));
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>";
    Doc doc(fixture::build_pdf(bodies));
    ASSERT_TRUE(doc);
    FPDF_PAGE third = FPDF_LoadPage(doc.get(), 3);  // width 103, square 40 wide
    FPDF_BITMAP bmp = FPDFBitmap_Create(103, 10, 1);
    FPDF_RenderPageBitmap(bmp, third, 0, 0, 103, 10, 0, 0);  // caches MuPDF's page

    const int moves[] = {3, 0};
    ASSERT_TRUE(FPDF_MovePages(doc.get(), moves, 2, 1));
    EXPECT_EQ(widths(doc.get()), (std::vector<int>{101, 103, 100, 102, 104}));
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(third), 103);
    FPDFBitmap_FillRect(bmp, 0, 0, 103, 10, 0);
    FPDF_RenderPageBitmap(bmp, third, 0, 0, 103, 10, 0, 0);
    auto *px = static_cast<unsigned char *>(FPDFBitmap_GetBuffer(bmp));
    EXPECT_EQ(px[39 * 4 + 3], 255);  // still its own 40-wide square
    EXPECT_EQ(px[41 * 4 + 3], 0);
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(third);

    const struct {
        std::vector<int> indices;
        int dest;
    } refused[] = {{{0, 0}, 0}, {{5}, 0}, {{-1}, 0}, {{0, 1}, 4}, {{0}, -1}};
    for (const auto &r : refused)
        EXPECT_FALSE(FPDF_MovePages(doc.get(), r.indices.data(), r.indices.size(), r.dest));
    EXPECT_FALSE(FPDF_MovePages(doc.get(), nullptr, 0, 0));
    EXPECT_EQ(widths(doc.get()), (std::vector<int>{101, 103, 100, 102, 104}));
    expect_qpdf_valid(save(doc.get()), 5);
}

TEST(PageTree, ImportInListOrderWithAnnotations) {
    Doc dest(fixture::pages_of_widths({100, 101}));
    // Source: three pages; the last carries a square with a pop-up that
    // points back at it and at its page.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 201 100] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 202 100] /Annots [6 0 R 7 0 R] /Contents 8 0 R >>",
        "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /P 5 0 R /Popup 7 0 R "
        "/A << /S /GoTo /D [3 0 R /Fit] >> >>",
        "<< /Type /Annot /Subtype /Popup /Rect [60 0 90 30] /Parent 6 0 R /P 5 0 R >>",
        fixture::stream("", "0 0 1 rg 0 0 202 100 re f"),
    };
    Doc src(fixture::build_pdf(bodies));
    ASSERT_TRUE(dest);
    ASSERT_TRUE(src);
    const int picks[] = {2, 0};
    ASSERT_TRUE(FPDF_ImportPagesByIndex(dest.get(), src.get(), picks, 2, 1));
    EXPECT_EQ(widths(dest.get()), (std::vector<int>{100, 202, 200, 101}));

    FPDF_PAGE page = FPDF_LoadPage(dest.get(), 1);
    ASSERT_EQ(FPDFPage_GetAnnotCount(page), 2);
    FPDF_ANNOTATION square = FPDFPage_GetAnnot(page, 0);
    EXPECT_EQ(FPDFAnnot_GetSubtype(square), FPDF_ANNOT_SQUARE);
    FPDFPage_CloseAnnot(square);
    FPDF_BITMAP bmp = FPDFBitmap_Create(4, 4, 1);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 4, 4, 0, 0);
    EXPECT_EQ(static_cast<unsigned char *>(FPDFBitmap_GetBuffer(bmp))[0], 255);  // contents came along
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(page);

    ASSERT_TRUE(FPDF_ImportPagesByIndex(dest.get(), src.get(), nullptr, 0, 100));  // all, at the end
    EXPECT_EQ(widths(dest.get()), (std::vector<int>{100, 202, 200, 101, 200, 201, 202}));
    std::string saved = save(dest.get());
    expect_qpdf_valid(saved, 7);
    // The annotations did not drag other source pages in as stray objects.
    EXPECT_EQ(page_objects(saved), 7);

    const int bad[] = {0, 3};
    EXPECT_FALSE(FPDF_ImportPagesByIndex(dest.get(), src.get(), bad, 2, 0));
    EXPECT_EQ(FPDF_GetPageCount(dest.get()), 7);
}

TEST(PageTree, ImportFromAnEncryptedSource) {
    fixture::TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("enc.pdf");
    fixture::write_file(in, fixture::one_page("/MediaBox [0 0 20 20]", "0 1 0 rg 0 0 20 20 re f"));
    auto made = fixture::run("qpdf --encrypt u o 256 -- '" + in + "' '" + out + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    Doc src(fixture::read_file(out), "u");
    Doc dest(fixture::pages_of_widths({100}));
    ASSERT_TRUE(src);
    ASSERT_TRUE(FPDF_ImportPagesByIndex(dest.get(), src.get(), nullptr, 0, 0));
    Doc reopened(save(dest.get()));
    ASSERT_TRUE(reopened);
    FPDF_PAGE page = FPDF_LoadPage(reopened.get(), 0);
    FPDF_BITMAP bmp = FPDFBitmap_Create(2, 2, 1);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 2, 2, 0, 0);
    EXPECT_EQ(static_cast<unsigned char *>(FPDFBitmap_GetBuffer(bmp))[1], 255);  // green, decrypted
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(page);
}

}  // namespace
