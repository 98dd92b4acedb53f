#include "core/links.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/open_normalisation.h"
#include "pdf_bytes.h"

using namespace core;

namespace {

std::string link_annot(const std::string& rect, const std::string& target) {
    return "<</Type/Annot/Subtype/Link/Rect[" + rect + "]" + target + ">>";
}

// Page 0 (object 3) holds the links; page 1 (object 4) is shown turned by
// 90 degrees. Link annotations are objects 5 and up.
std::string links_pdf(const std::vector<std::string>& links, const std::string& first_page_extra = "") {
    std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R>>",
                                     "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>"};
    std::string annots;
    for (std::size_t i = 0; i < links.size(); ++i) annots += std::to_string(5 + i) + " 0 R ";
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[" + annots + "]" +
                      first_page_extra + ">>");
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90>>");
    objects.insert(objects.end(), links.begin(), links.end());
    return test_support::pdf_from_objects(objects);
}

class PageLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
    }
    static std::vector<PageLink> links_of(const std::string& pdf, std::uint64_t page = 0) {
        auto doc = normalize_document_on_open(library_, pdf, std::nullopt);
        EXPECT_TRUE(doc);
        if (!doc) return {};
        auto links = page_links(**doc, page);
        EXPECT_TRUE(links) << (links ? "" : display(links.error()));
        return links ? *links : std::vector<PageLink>{};
    }
    static inline PdfiumLibrary library_;
};

}  // namespace

TEST_F(PageLinks, TargetsOfEveryKind) {
    const auto links = links_of(links_pdf({
        link_annot("10 10 50 20", "/A<</S/URI/URI(  http://example.org \\000\\000)>>"),
        link_annot("10 30 50 40", "/A<</S/URI/URI(   )>>"),
        link_annot("10 50 50 60", "/Dest[4 0 R/XYZ null 700 0]"),
        link_annot("10 70 50 80", "/Dest[4 0 R/Fit]"),
        link_annot("10 90 50 100", "/Dest[99/Fit]"),
        link_annot("10 110 50 120", "/A<</S/Launch/F(calc.exe)>>"),
        link_annot("10 130 50 140", "/A<</S/GoToR/F(other.pdf)/D[0/Fit]>>"),
        link_annot("10 150 50 160", "/A<</S/GoTo/D[3 0 R/XYZ 100 200 0]>>"),
    }));
    ASSERT_EQ(links.size(), 8u);
    EXPECT_EQ(std::get<LinkWebTarget>(links[0].target).uri, "http://example.org");
    EXPECT_TRUE(std::holds_alternative<LinkNoTarget>(links[1].target));
    // Page 1 turned by 90 degrees: x falls back to the left edge (0), y 700.
    EXPECT_EQ(std::get<LinkPageTarget>(links[2].target), (LinkPageTarget{1, true, 700, 0}));
    EXPECT_EQ(std::get<LinkPageTarget>(links[3].target), (LinkPageTarget{1, false, 0, 0}));
    EXPECT_TRUE(std::holds_alternative<LinkNoTarget>(links[4].target));
    EXPECT_TRUE(std::holds_alternative<LinkNoTarget>(links[5].target));
    EXPECT_TRUE(std::holds_alternative<LinkNoTarget>(links[6].target));
    EXPECT_EQ(std::get<LinkPageTarget>(links[7].target), (LinkPageTarget{0, true, 100, 592}));
    EXPECT_EQ(links[0].rect[0], 10);
    EXPECT_EQ(links[0].rect[1], 772);
    EXPECT_EQ(links[0].rect[2], 50);
    EXPECT_EQ(links[0].rect[3], 782);
}

TEST_F(PageLinks, RectanglesFollowTheRotationOfTheirPage) {
    const auto links = links_of(links_pdf({link_annot("100 200 150 220", "")}, "/Rotate 90"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].rect[0], 200);
    EXPECT_EQ(links[0].rect[1], 100);
    EXPECT_EQ(links[0].rect[2], 220);
    EXPECT_EQ(links[0].rect[3], 150);
}

TEST_F(PageLinks, PageIndexPastTheEnd) {
    auto doc = normalize_document_on_open(library_, links_pdf({}), std::nullopt);
    ASSERT_TRUE(doc);
    auto links = page_links(**doc, 2);
    ASSERT_FALSE(links);
    const auto* range = links.error().as<EngineError::PageOutOfRange>();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->index, 2u);
    EXPECT_EQ(range->count, 2u);
}
