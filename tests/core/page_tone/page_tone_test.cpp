#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/page_tone.h"
#include "pdf_bytes.h"

using namespace core;
namespace fs = std::filesystem;
using test_support::pdf_from_objects;
using test_support::pdf_stream;

namespace {

// One page; `content` drawn on it; an optional 1 x 1 red picture /Im1.
std::string page_pdf(const char* media_box, const std::string& content) {
    return pdf_from_objects({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        std::string("<</Type/Page/Parent 2 0 R/MediaBox[") + media_box +
            "]/Contents 4 0 R/Resources<</XObject<</Im1 5 0 R>>>>>>",
        pdf_stream("", content),
        pdf_stream("/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceRGB/BitsPerComponent 8",
               std::string("\xFF\x00\x00", 3)),
    });
}

class PageToneRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path bin = fs::path(VELTO_BINARY_DIR) / "bin";
        setenv("PDFIUM_DYNAMIC_LIB_PATH", bin.c_str(), 1);
        auto library = load_pdfium();
        if (library) functions_ = library->functions;
    }
    void SetUp() override {
        if (!functions_) GTEST_SKIP() << "libpdfium.so not available";
    }
    void TearDown() override {
        PdfiumLock lock;
        if (doc_.document) functions_->FPDF_CloseDocument(doc_.document);
    }
    const PdfiumDocumentRef& open(std::string bytes) {
        bytes_ = std::move(bytes);
        PdfiumLock lock;
        doc_ = {functions_, functions_->FPDF_LoadMemDocument64(bytes_.data(), bytes_.size(), nullptr), nullptr};
        EXPECT_NE(doc_.document, nullptr);
        return doc_;
    }
    static const std::uint8_t* pixel(const RenderedImage& image, std::uint32_t x, std::uint32_t y) {
        return &image.pixels[(std::size_t{y} * image.width + x) * 4];
    }

    static inline const PdfiumFunctions* functions_ = nullptr;
    std::string bytes_;
    PdfiumDocumentRef doc_;
};

#define EXPECT_RGB(p, r, g, b)  \
    do {                        \
        EXPECT_EQ((p)[0], (r)); \
        EXPECT_EQ((p)[1], (g)); \
        EXPECT_EQ((p)[2], (b)); \
    } while (0)

}  // namespace

TEST(ToneTables, EndsAndSoftDarkHue) {
    const ToneTables sepia = build_tone_tables(core::PageTone::Sepia);
    EXPECT_EQ(sepia.red[255], 244);
    EXPECT_EQ(sepia.blue[0], 54);
    std::uint8_t red[4] = {255, 0, 0, 255};
    tone_pixel_rows(red, 4, 1, 0, build_tone_tables(core::PageTone::SoftDark), true, {});
    EXPECT_RGB(red, 230, 39, 44);
}

TEST(ToneTables, SpansAreLeftAlone) {
    std::vector<std::uint8_t> row(8 * 4, 255);
    tone_pixel_rows(row.data(), row.size(), 8, 0, build_tone_tables(core::PageTone::Inverted), false,
                    {{2, 0, 5, 1}});
    EXPECT_RGB(&row[0], 0, 0, 0);
    EXPECT_RGB(&row[2 * 4], 255, 255, 255);
    EXPECT_RGB(&row[4 * 4], 255, 255, 255);
    EXPECT_RGB(&row[5 * 4], 0, 0, 0);
}

TEST_F(PageToneRender, SizeFollowsThePageAndWidthZeroGivesOnePixel) {
    const auto& doc = open(page_pdf("0 0 595 842", ""));
    PdfiumLock lock;
    auto image = render_whole_page(doc, 0, 1000, false);
    ASSERT_TRUE(image) << display(image.error());
    EXPECT_EQ(image->width, 1000u);
    EXPECT_EQ(image->height, 1415u);
    EXPECT_EQ(image->pixels.size(), 1000u * 1415u * 4u);
    auto thin = render_whole_page(doc, 0, 0, false);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->width, 1u);
}

TEST_F(PageToneRender, RegionsAreClippedCheckedAndMayBeEmpty) {
    const auto& doc = open(page_pdf("0 0 595 842", ""));
    PdfiumLock lock;
    auto none = render_page_regions_with_tone(doc, 0, 1000, std::vector<RenderRegion>{}, false, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto clipped =
        render_page_regions_with_tone(doc, 0, 1000, std::vector<RenderRegion>{{0, 0, 10000, 10000}}, false, {});
    ASSERT_TRUE(clipped);
    EXPECT_EQ((*clipped)[0].width, 1000u);
    EXPECT_EQ((*clipped)[0].height, 1415u);

    auto outside =
        render_page_regions_with_tone(doc, 0, 1000, std::vector<RenderRegion>{{1000, 0, 10, 10}}, false, {});
    ASSERT_FALSE(outside);
    EXPECT_EQ(display(outside.error()),
              "paramètre invalide : zone RenderRegion { x: 1000, y: 0, width: 10, height: 10 } hors de l'image "
              "de 1000 × 1415 px");

    auto missing = render_whole_page(doc, 3, 100, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(display(missing.error()), "page 3 inexistante (le document compte 1 pages)");
}

TEST_F(PageToneRender, TonesPaperAndInkButKeepsPictures) {
    // Black square at the top left, a red picture over the bottom-right quarter.
    const auto& doc = open(page_pdf("0 0 200 200", "0 g 0 100 100 100 re f q 100 0 0 100 100 0 cm /Im1 Do Q"));
    PdfiumLock lock;
    struct Case {
        core::PageTone tone;
        std::uint8_t paper[3], ink[3];
    };
    const Case cases[] = {
        {core::PageTone::Inverted, {0, 0, 0}, {255, 255, 255}},
        {core::PageTone::Sepia, {244, 236, 216}, {91, 70, 54}},
        {core::PageTone::SoftDark, {36, 39, 44}, {230, 232, 235}},
    };
    for (const auto& c : cases) {
        auto images = render_page_regions_with_tone(doc, 0, 200, std::nullopt, false, c.tone);
        ASSERT_TRUE(images);
        const RenderedImage& image = (*images)[0];
        EXPECT_RGB(pixel(image, 150, 50), c.paper[0], c.paper[1], c.paper[2]);  // white paper
        EXPECT_RGB(pixel(image, 50, 50), c.ink[0], c.ink[1], c.ink[2]);        // black square
        EXPECT_RGB(pixel(image, 150, 150), 255, 0, 0);                          // the picture
    }
}

TEST_F(PageToneRender, FullPageScanIsTonedToo) {
    const auto& doc = open(page_pdf("0 0 100 100", "q 100 0 0 100 0 0 cm /Im1 Do Q"));
    PdfiumLock lock;
    auto images = render_page_regions_with_tone(doc, 0, 100, std::nullopt, false, core::PageTone::Inverted);
    ASSERT_TRUE(images);
    EXPECT_RGB(pixel((*images)[0], 50, 50), 0, 255, 255);
}

TEST_F(PageToneRender, ThreadedToningMatchesTheSingleThread) {
    const auto& doc = open(page_pdf("0 0 600 600", "0 g 10 10 300 200 re f 0.5 g 300 300 200 250 re f"));
    PdfiumLock lock;
    auto plain = render_whole_page(doc, 0, 600, false);
    auto toned = render_page_regions_with_tone(doc, 0, 600, std::nullopt, false, core::PageTone::SoftDark);
    ASSERT_TRUE(plain && toned);
    RenderedImage expected = *plain;
    tone_pixel_rows(expected.pixels.data(), expected.pixels.size(), expected.width, 0,
                    build_tone_tables(core::PageTone::SoftDark), true, {});
    EXPECT_EQ((*toned)[0].pixels, expected.pixels);
}
