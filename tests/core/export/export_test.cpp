#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/export.h"
#include "core/lib.h"
#include "pdf_bytes.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

std::string make_pdf(int pages, const char* media_box, const std::string& content) {
    return test_support::pdf_with_pages(pages, media_box, {content});
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint8_t(s[at + 3]);
}

class Export : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (fs::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) functions_ = library->functions;
    }
    void SetUp() override {
        if (!functions_) GTEST_SKIP() << "libpdfium.so not available";
        dir_ = fs::path(::testing::TempDir()) /
               ("export-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (doc_.document) {
            PdfiumLock lock;
            functions_->FPDF_CloseDocument(doc_.document);
        }
        fs::remove_all(dir_);
    }
    const PdfiumDocumentRef& open(std::string bytes) {
        bytes_ = std::move(bytes);
        PdfiumLock lock;
        doc_ = {functions_, functions_->FPDF_LoadMemDocument64(bytes_.data(), bytes_.size(), nullptr), nullptr};
        return doc_;
    }
    ExportOptions options(float dpi, ImageFormat format) {
        ExportOptions o;
        o.dpi = dpi;
        o.format = format;
        o.folder = dir_;
        o.base_name = "base";
        return o;
    }

    static inline const PdfiumFunctions* functions_ = nullptr;
    std::string bytes_;
    PdfiumDocumentRef doc_;
    fs::path dir_;
};

}  // namespace

TEST(ExportFileName, PadsToThePageCountDigits) {
    EXPECT_EQ(export_file_name("base", 6, 120, false), "base-007.png");
    EXPECT_EQ(export_file_name("base", 119, 120, false), "base-120.png");
    EXPECT_EQ(export_file_name("base", 6, 9, true), "base-7.jpg");
    EXPECT_EQ(export_file_name("base", 0, 0, false), "base-1.png");
}

TEST_F(Export, A4At300DpiIsGreyPngWithItsResolution) {
    const auto& doc = open(make_pdf(1, "0 0 595 842", "0 g 100 100 200 200 re f"));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    auto o = options(300, ImageFormat::Png);
    o.progress = [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); };
    auto result = export_page_images(doc, o);
    ASSERT_TRUE(result) << display(result.error());
    ASSERT_EQ(result->paths.size(), 1u);
    EXPECT_EQ(result->paths[0], dir_ / "base-1.png");
    const std::string png = read(result->paths[0]);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 2479u);  // width
    EXPECT_EQ(png[25], 0);            // colour type 0: grey
    EXPECT_EQ(png.substr(37, 4), "pHYs");
    EXPECT_EQ(be32(png, 41), 11810u);
    EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}}));
}

TEST_F(Export, ColourJpegHasThreeFullComponentsAndDensity) {
    const auto& doc = open(make_pdf(3, "0 0 72 72", "1 0 0 rg 0 0 36 36 re f"));
    auto o = options(144, ImageFormat::Jpeg);
    o.jpeg_quality = 80;
    auto result = export_page_images(doc, o);  // empty list: every page
    ASSERT_TRUE(result) << display(result.error());
    ASSERT_EQ(result->paths.size(), 3u);
    EXPECT_EQ(result->paths[2].filename(), "base-3.jpg");

    const std::string bytes = read(result->paths[0]);
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.num_components, 3);
    EXPECT_EQ(info.comp_info[0].h_samp_factor, 1);
    EXPECT_EQ(info.comp_info[1].h_samp_factor, 1);
    EXPECT_EQ(info.density_unit, 1);
    EXPECT_EQ(info.X_density, 144);
    EXPECT_EQ(info.image_width, 144u);
    jpeg_destroy_decompress(&info);
}

TEST_F(Export, HugePagesAreCappedInPixels) {
    const auto& doc = open(make_pdf(1, "0 0 14400 14400", ""));
    auto o = options(600, ImageFormat::Png);
    auto result = export_page_images(doc, o);
    ASSERT_TRUE(result) << display(result.error());
    const std::string png = read(result->paths[0]);
    EXPECT_EQ(be32(png, 16), 10000u);
    EXPECT_EQ(be32(png, 41), 1969u);  // 50 dpi
}

TEST_F(Export, RefusesBadSettings) {
    const auto& doc = open(make_pdf(1, "0 0 72 72", ""));
    for (float dpi : {0.0f, 2401.0f, std::nanf("")}) {
        auto result = export_page_images(doc, options(dpi, ImageFormat::Png));
        ASSERT_FALSE(result);
        EXPECT_TRUE(display(result.error()).find("hors des limites (de 1 à 2400)") != std::string::npos);
    }
    EXPECT_TRUE(export_page_images(doc, options(2400, ImageFormat::Png)));
    auto o = options(72, ImageFormat::Jpeg);
    o.jpeg_quality = 101;
    auto bad = export_page_images(doc, o);
    ASSERT_FALSE(bad);
    EXPECT_EQ(display(bad.error()), "paramètre invalide : qualité JPEG 101 hors de 1 à 100");
    EXPECT_TRUE(fs::is_empty(dir_) || fs::exists(dir_ / "base-1.png"));  // only the accepted run wrote
}

TEST_F(Export, CancelledRunStopsEarlyAndMissingFolderFails) {
    const auto& doc = open(make_pdf(2, "0 0 72 72", ""));
    auto o = options(72, ImageFormat::Png);
    o.cancel->store(true);
    auto stopped = export_page_images(doc, o);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->paths.empty());
    EXPECT_TRUE(stopped->stopped_early);

    auto gone = options(72, ImageFormat::Png);
    gone.folder = dir_ / "missing";
    auto failed = export_page_images(doc, gone);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().is<EngineError::Io>());
    EXPECT_NE(failed.error().as<EngineError::Io>()->path.find("missing"), std::string::npos);
}
