#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/engine.h"
#include "core/lib.h"
#include "velto/log_capture.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

fs::path fresh_dir() {
    fs::path dir = fs::path(::testing::TempDir()) /
                   ("pdfium-load-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    return dir;
}

const char kOnePage[] =
    "%PDF-1.4\n"
    "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

}  // namespace

// Each test runs in its own process under CTest; the load is cached per
// process, so the failing searches come first when run together.
TEST(LoadPdfium, MissingEverywhereListsTheFoldersTried) {
    const fs::path empty = fresh_dir();
    fs::create_directory(empty / kPdfiumFileName);  // a folder of that name does not count
    setenv("PDFIUM_DYNAMIC_LIB_PATH", empty.c_str(), 1);
    velto::log::CaptureSink capture;
    auto library = load_pdfium();
    ASSERT_FALSE(library);
    const auto* error = library.error().as<EngineError::LibraryNotFound>();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->searched.starts_with(empty.string() + ", ")) << error->searched;
    EXPECT_NE(error->searched.find("Frameworks"), std::string::npos);
    EXPECT_EQ(capture.count(velto::log::Level::Warn), 0u);  // skipped silently
    fs::remove_all(empty);
}

TEST(LoadPdfium, UnloadableCandidateIsLoggedAndSkipped) {
    const fs::path dir = fresh_dir();
    std::ofstream(dir / kPdfiumFileName) << "not a library";
    setenv("PDFIUM_DYNAMIC_LIB_PATH", dir.c_str(), 1);
    velto::log::CaptureSink capture;
    EXPECT_FALSE(load_pdfium());
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::engine", "échec du chargement de"));
    fs::remove_all(dir);
}

TEST(LoadPdfium, LoadsFromTheBuildFolderAndOpensADocument) {
    const fs::path bin = fs::path(VELTO_BINARY_DIR) / "bin";
    if (!fs::exists(bin / kPdfiumFileName)) GTEST_SKIP() << "libpdfium.so not built";
    setenv("PDFIUM_DYNAMIC_LIB_PATH", bin.c_str(), 1);
    velto::log::CaptureSink capture;
    auto library = load_pdfium();
    ASSERT_TRUE(library) << display(library.error());
    EXPECT_TRUE(capture.contains(velto::log::Level::Info, "zezividi_core::engine", "PDFium chargé depuis"));

    auto again = load_pdfium();  // cached: same table, no new search
    ASSERT_TRUE(again);
    EXPECT_EQ(again->functions, library->functions);

    PdfiumLock lock;
    const auto& f = *library->functions;
    FPDF_DOCUMENT doc = f.FPDF_LoadMemDocument64(kOnePage, sizeof kOnePage - 1, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(f.FPDF_GetPageCount(doc), 1);
    f.FPDF_CloseDocument(doc);
}
