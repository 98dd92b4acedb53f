#include "core/signature_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "../../support/pdf_bytes.h"
#include "core/document.h"
#include "core/lib.h"
#include "core/open_normalisation.h"
#include "core/page_tone.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DisplayToPage, RotationAndUserUnit) {
    struct Case {
        std::uint8_t rotation;
        float unit;
        float vx, vy;
        float px, py;
    };
    const Case cases[] = {
        {0, 1, 10, 20, 10, 772},       {1, 1, 10, 20, 20, 10},       {2, 1, 10, 20, 602, 20},
        {3, 1, 10, 20, 612 - 20, 782}, {0, 2, 72, 72, 36, 792 - 36}, {0, kNaN, 10, 20, 10, 772},
    };
    for (const Case& c : cases) {
        const core::PageDisplayGeometry g{0, 0, 612, 792, c.unit, c.rotation};
        const core::PagePoint p = core::display_to_page_point(g, c.vx, c.vy);
        EXPECT_FLOAT_EQ(p.x, c.px) << int(c.rotation) << " " << c.unit;
        EXPECT_FLOAT_EQ(p.y, c.py) << int(c.rotation) << " " << c.unit;
    }
    const FS_RECTF r = core::display_to_page_rect({0, 0, 612, 792, 1, 1}, {100, 100, 300, 150});
    EXPECT_FLOAT_EQ(r.left, 100);
    EXPECT_FLOAT_EQ(r.right, 150);
    EXPECT_FLOAT_EQ(r.bottom, 100);
    EXPECT_FLOAT_EQ(r.top, 300);
}

TEST(ImportRgbaPixels, LimitsAndSizes) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
        const char* error;  // display text, or null for success
    };
    const Case cases[] = {
        {0, 5, 0, "image vide"},
        {30001, 1, 30001 * 4, "image trop grande"},
        {10000, 10001, 0, "image trop grande"},
        {2, 2, 15, "pixels RGBA de taille incohérente"},
        {2, 2, 16, nullptr},
    };
    for (const Case& c : cases) {
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        const auto result = core::import_rgba_pixels(c.width, c.height, std::vector<std::uint8_t>(c.bytes, 7),
                                                     cancel, finished);
        EXPECT_TRUE(finished.load());
        if (!c.error) {
            ASSERT_TRUE(result) << core::display(result.error());
            EXPECT_EQ(result->width, c.width);
            EXPECT_EQ(result->pixels->size(), c.bytes);
        } else {
            ASSERT_FALSE(result) << c.width << "x" << c.height;
            EXPECT_NE(core::display(result.error()).find(c.error), std::string::npos)
                << core::display(result.error());
        }
    }
    // 10000 x 10000 is exactly at the limit: only the byte count is wrong.
    std::atomic<bool> cancel{true};
    std::atomic<bool> finished{false};
    const auto at_limit = core::import_rgba_pixels(10000, 10000, {}, cancel, finished);
    ASSERT_FALSE(at_limit);
    EXPECT_TRUE(at_limit.error().is<core::EngineError::InvalidArgument>());
    const auto cancelled = core::import_rgba_pixels(1, 1, std::vector<std::uint8_t>(4), cancel, finished);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is<core::EngineError::Cancelled>());
}

TEST(PointListsBounds, SkipsNonFinitePoints) {
    EXPECT_FALSE(core::point_lists_bounds({{{kNaN, 1}, {2, kInf}}, {}}));
    const auto b = core::point_lists_bounds({{{kNaN, 1}, {3, 4}}, {{1, 9}, {-kInf, 0}}});
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, (std::array<float, 4>{1, 4, 3, 9}));
}

// A blank 612 x 792 page in the rendering library, with the lock held.
class SignatureOnPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = core::load_pdfium()) library_ = *library;
    }
    void SetUp() override { open_page(0); }
    // The page's geometry is read back from the library, as the caller does.
    void open_page(int rotate) {
        ASSERT_TRUE(library_.functions) << "libpdfium.so not available";
        if (page_) f().FPDF_ClosePage(page_);
        page_ = nullptr;
        auto doc = core::normalize_document_on_open(
            library_,
            test_support::pdf_from_objects(
                {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate " + std::to_string(rotate) + ">>"}),
            std::nullopt);
        ASSERT_TRUE(doc) << core::display(doc.error());
        doc_ = *doc;
        page_ = f().FPDF_LoadPage(doc_->live->document(), 0);
        ASSERT_TRUE(page_);
        FS_RECTF box{};
        ASSERT_TRUE(f().FPDF_GetPageBoundingBox(page_, &box));
        geometry_ = {box.left, box.bottom, box.right,
                     box.top,  1,          static_cast<std::uint8_t>(f().FPDFPage_GetRotation(page_))};
    }
    void TearDown() override {
        if (page_) f().FPDF_ClosePage(page_);
    }
    const core::PdfiumFunctions& f() const { return doc_->live->functions(); }

    // Puts the object on a new stamp annotation over the target, then renders
    // the page at one pixel per point.
    core::RenderedImage stamp_and_render(core::DetachedPageObject object, const core::DisplayRect& target) {
        auto annotation = core::new_stamp_annotation(f(), page_);
        EXPECT_TRUE(annotation) << core::display(annotation.error());
        if (!annotation) return {};
        const FS_RECTF rect = core::display_to_page_rect(geometry_, target);
        EXPECT_TRUE(f().FPDFAnnot_SetRect(annotation->get(), &rect));
        EXPECT_TRUE(f().FPDFAnnot_AppendObject(annotation->get(), object.get()));
        object.release();
        const std::uint32_t width = geometry_.rotation % 2 ? 792 : 612;
        auto image = core::render_whole_page({&f(), doc_->live->document(), nullptr}, 0, width, false);
        EXPECT_TRUE(image) << core::display(image.error());
        return image ? *image : core::RenderedImage{};
    }

    static const std::uint8_t* pixel(const core::RenderedImage& image, int x, int y) {
        return &image.pixels[(std::size_t(y) * image.width + std::size_t(x)) * 4];
    }

    static inline core::PdfiumLibrary library_;
    core::PdfiumLock lock_;
    core::SharedCoreDocument doc_;
    FPDF_PAGE page_ = nullptr;
    core::PageDisplayGeometry geometry_{0, 0, 612, 792, 1, 0};
};

TEST_F(SignatureOnPage, NoFinitePointIsAnEmptySignature) {
    core::SignatureInk ink{{{{kNaN, 1}, {kInf, 2}}, {}}, 2, {0, 0, 0}};
    const auto path = core::build_ink_signature_path(f(), ink, {100, 100, 300, 150}, geometry_);
    ASSERT_FALSE(path);
    EXPECT_EQ(core::display(path.error()), "paramètre invalide : signature vide");
}

TEST_F(SignatureOnPage, InkFillsTheTargetWidthAndShowsThere) {
    // A horizontal zig-zag 0..100 wide and 0..20 high drawn into a 200-wide
    // target: scale 2, so it covers x 100..300 and y 100..140 as displayed.
    core::SignatureInk ink{
        {{{0, 0}, {25, 20}, {50, 0}, {75, 20}, {100, 0}}, {{50, 10}}, {{0, 20}, {100, 20}}}, 3, {0, 0, 255}};
    auto path = core::build_ink_signature_path(f(), ink, {100, 100, 300, 150}, geometry_);
    ASSERT_TRUE(path) << core::display(path.error());
    const core::RenderedImage image = stamp_and_render(std::move(*path), {100, 100, 300, 150});
    ASSERT_EQ(image.width, 612u);
    int ink_inside = 0;
    int ink_outside = 0;
    for (int y = 0; y < int(image.height); ++y) {
        for (int x = 0; x < int(image.width); ++x) {
            const std::uint8_t* p = pixel(image, x, y);
            if (!(p[2] > 150 && p[0] < 100)) continue;
            (x >= 95 && x <= 305 && y >= 95 && y <= 145 ? ink_inside : ink_outside)++;
        }
    }
    EXPECT_GT(ink_inside, 200);
    EXPECT_EQ(ink_outside, 0);
    // The bottom straight stroke lies at y = 140, the dot at (200, 120).
    EXPECT_GT(pixel(image, 200, 140)[2], 150);
    EXPECT_LT(pixel(image, 200, 140)[0], 100);
    EXPECT_LT(pixel(image, 200, 120)[0], 100);
}

TEST_F(SignatureOnPage, PictureIsPlacedUprightInTheTarget) {
    // Top half red, bottom half green: upright placement keeps red on top.
    core::SignaturePicture picture{
        2, 2, core::PictureLayout::Rgb8, {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0}};
    auto image =
        core::signature_image_object(f(), doc_->live->document(), picture, {100, 100, 300, 150}, geometry_);
    ASSERT_TRUE(image) << core::display(image.error());
    FS_MATRIX m{};
    ASSERT_TRUE(f().FPDFPageObj_GetMatrix(image->get(), &m));
    EXPECT_FLOAT_EQ(m.a, 200);
    EXPECT_FLOAT_EQ(m.b, 0);
    EXPECT_FLOAT_EQ(m.c, 0);
    EXPECT_FLOAT_EQ(m.d, 50);
    EXPECT_FLOAT_EQ(m.e, 100);
    EXPECT_FLOAT_EQ(m.f, 642);

    const core::RenderedImage page = stamp_and_render(std::move(*image), {100, 100, 300, 150});
    ASSERT_EQ(page.width, 612u);
    const std::uint8_t* top = pixel(page, 200, 110);
    const std::uint8_t* bottom = pixel(page, 200, 140);
    const std::uint8_t* outside = pixel(page, 200, 200);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[1], 60);
    EXPECT_GT(bottom[1], 200);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(outside[0], 240);
    EXPECT_GT(outside[1], 240);
}

TEST_F(SignatureOnPage, PictureStaysUprightOnRotatedPages) {
    for (int rotate : {90, 180, 270}) {
        open_page(rotate);
        ASSERT_EQ(geometry_.rotation, rotate / 90);
        core::SignaturePicture picture{1, 2, core::PictureLayout::Rgba8, {255, 0, 0, 255, 0, 255, 0, 255}};
        auto image = core::signature_image_object(f(), doc_->live->document(), picture, {100, 100, 300, 150},
                                                  geometry_);
        ASSERT_TRUE(image) << core::display(image.error());
        const core::RenderedImage page = stamp_and_render(std::move(*image), {100, 100, 300, 150});
        ASSERT_EQ(page.width, rotate == 180 ? 612u : 792u);
        EXPECT_GT(pixel(page, 200, 110)[0], 200) << rotate;
        EXPECT_LT(pixel(page, 200, 110)[1], 60) << rotate;
        EXPECT_GT(pixel(page, 200, 140)[1], 200) << rotate;
        EXPECT_LT(pixel(page, 200, 140)[0], 60) << rotate;
        EXPECT_GT(pixel(page, 320, 125)[1], 240) << rotate;
        EXPECT_GT(pixel(page, 80, 125)[0], 240) << rotate;
    }
}

TEST_F(SignatureOnPage, PictureWithWrongByteCountFails) {
    core::SignaturePicture picture{2, 2, core::PictureLayout::Rgba8, std::vector<std::uint8_t>(15)};
    const auto image =
        core::signature_image_object(f(), doc_->live->document(), picture, {0, 0, 10, 10}, geometry_);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().is<core::EngineError::Pdfium>());
}

TEST_F(SignatureOnPage, StampCarriesItsCreationDate) {
    auto annotation = core::new_stamp_annotation(f(), page_);
    ASSERT_TRUE(annotation) << core::display(annotation.error());
    EXPECT_EQ(f().FPDFAnnot_GetSubtype(annotation->get()), FPDF_ANNOT_STAMP);
    FPDF_WCHAR buffer[64] = {};
    const unsigned long bytes =
        f().FPDFAnnot_GetStringValue(annotation->get(), "CreationDate", buffer, sizeof buffer);
    ASSERT_GT(bytes, 2u);
    const std::string date(buffer, buffer + bytes / 2 - 1);
    ASSERT_EQ(date.size(), 23u) << date;
    EXPECT_EQ(date.substr(0, 4), "D:20");
    EXPECT_EQ(date.substr(16), "Z00'00'");
    for (char c : date.substr(2, 14)) EXPECT_TRUE(c >= '0' && c <= '9') << date;
}

}  // namespace
