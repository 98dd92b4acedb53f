#include "core/stamps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../load/pdf_fixture.h"

namespace {

TEST(StampKinds, NamesAreExact) {
    EXPECT_EQ(core::stamp_kind_from_name("TopSecret"), 13);
    EXPECT_EQ(core::stamp_kind_from_name("Approved"), 0);
    EXPECT_EQ(core::stamp_kind_from_name("Topsecret"), core::kNoStampKind);
    EXPECT_EQ(core::stamp_kind_from_name("approved"), core::kNoStampKind);
    EXPECT_EQ(core::stamp_kind_from_name(""), core::kNoStampKind);
    for (std::uint8_t k = 0; k < core::kStandardStampKinds; ++k) {
        EXPECT_EQ(core::stamp_kind_from_name(core::stamp_kind_name(k)), k);
    }
}

TEST(StampKinds, ShownText) {
    struct Case {
        std::uint32_t kind;
        const char* custom;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {0, "  à vérifier\t", "À VÉRIFIER"},
        {0, " \xC2\xA0\xE3\x80\x80 ", "APPROUVÉ"},  // no-break and ideographic spaces
        {13, "", "TRÈS SECRET"},
        {2, "straße", "STRASSE"},
        {5, "ǆ ﬁ", "Ǆ FI"},
        {14, "  Mixed Case é ", "Mixed Case é"},
        {200, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(core::kind_label_or_default(c.kind, c.custom), c.shown) << c.custom;
}

TEST(StampKinds, AnnotationNamesAndLabels) {
    EXPECT_EQ(core::stamp_name_kind("ZezividiImage"), core::kOwnImageStampKind);
    EXPECT_EQ(core::stamp_name_kind("ZezividiText"), core::kOwnTextStampKind);
    EXPECT_EQ(core::stamp_name_kind("Sold"), 12);
    EXPECT_EQ(core::stamp_name_kind("sold"), core::kOtherStampKind);
    EXPECT_EQ(core::stamp_label(12, " "), "VENDU");
    EXPECT_EQ(core::stamp_label(12, "ok"), "OK");
    EXPECT_EQ(core::stamp_label(core::kOwnTextStampKind, " Vu "), "Vu");
    EXPECT_EQ(core::stamp_label(core::kOwnImageStampKind, "  "), std::nullopt);
    EXPECT_EQ(core::stamp_label(core::kOtherStampKind, "x"), std::nullopt);
}

TEST(StampImage, BitmapSizeAndCrop) {
    EXPECT_EQ(core::stamp_bitmap_size(595, 842).width, 848u);
    EXPECT_EQ(core::stamp_bitmap_size(595, 842).height, 1200u);
    EXPECT_EQ(core::stamp_bitmap_size(0.5f, 0.5f).width, 600u);
    EXPECT_EQ(core::stamp_bitmap_size(0.5f, 0.5f).height, 600u);
    EXPECT_EQ(core::stamp_bitmap_size(5000, 1).height, 1u);

    core::RenderedImage image{std::vector<std::uint8_t>(5 * 4 * 4, 0), 5, 4};
    image.pixels[(1 * 5 + 1) * 4 + 3] = 1;
    image.pixels[(2 * 5 + 3) * 4 + 3] = 255;
    image.pixels[(2 * 5 + 3) * 4 + 0] = 7;
    const auto cropped = core::crop_image_to_opaque_bounds(image);
    EXPECT_EQ(cropped.width, 3u);
    EXPECT_EQ(cropped.height, 2u);
    EXPECT_EQ(cropped.pixels[(1 * 3 + 2) * 4 + 0], 7);
    const auto empty = core::crop_image_to_opaque_bounds({std::vector<std::uint8_t>(16, 0), 2, 2});
    EXPECT_EQ(empty.width, 0u);
    EXPECT_TRUE(empty.pixels.empty());
}

class StampImageFromPdf : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = core::load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
    }
    static inline core::PdfiumLibrary library_;
};

std::string page_with(const std::string& media_box, const std::string& content) {
    return fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[" + media_box + "]/Contents 4 0 R>>",
         "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream"});
}

TEST_F(StampImageFromPdf, CroppedToWhatIsDrawn) {
    // A red square covering the middle half of a 100 x 50 page: the bitmap is
    // 1200 x 600 and the square 600 x 300 pixels of opaque red.
    auto image = core::stamp_image_from_pdf(library_, page_with("0 0 100 50", "1 0 0 rg 25 12.5 50 25 re f"));
    ASSERT_TRUE(image) << core::display(image.error());
    EXPECT_NEAR(image->width, 600, 2);
    EXPECT_NEAR(image->height, 300, 2);
    const std::size_t middle = (std::size_t{image->height / 2} * image->width + image->width / 2) * 4;
    EXPECT_EQ(image->pixels[middle + 0], 255);
    EXPECT_EQ(image->pixels[middle + 1], 0);
    EXPECT_EQ(image->pixels[middle + 2], 0);
    EXPECT_EQ(image->pixels[middle + 3], 255);
}

TEST_F(StampImageFromPdf, EmptyPageNoPageAndDamagedFile) {
    auto blank = core::stamp_image_from_pdf(library_, page_with("0 0 595 842", ""));
    ASSERT_TRUE(blank) << core::display(blank.error());
    EXPECT_EQ(blank->width, 0u);
    EXPECT_EQ(blank->height, 0u);

    auto no_page = core::stamp_image_from_pdf(
        library_, fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"}));
    ASSERT_FALSE(no_page);
    EXPECT_NE(core::display(no_page.error()).find("PDF sans page"), std::string::npos);

    auto text = core::stamp_image_from_pdf(library_, "just some text, not a PDF at all\n");
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().is<core::EngineError::NotPdf>()) << core::debug_string(text.error());
}

}  // namespace
