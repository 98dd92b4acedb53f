#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/blank_document.h"
#include "core/lib.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

class BlankDocument : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (fs::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_) GTEST_SKIP() << "libpdfium.so not available";
    }
    static inline std::optional<PdfiumLibrary> library_;
};

}  // namespace

TEST_F(BlankDocument, A4PageWithItsBoxAndNothingElse) {
    auto doc = new_blank_document(*library_, 595.28f, 841.89f);
    ASSERT_TRUE(doc) << display(doc.error());
    PdfiumLock lock;
    const auto& f = (*doc)->live->functions();
    FPDF_DOCUMENT d = (*doc)->live->document();
    EXPECT_EQ(f.FPDF_GetPageCount(d), 1);
    FS_SIZEF size{};
    ASSERT_TRUE(f.FPDF_GetPageSizeByIndexF(d, 0, &size));
    EXPECT_FLOAT_EQ(size.width, 595.28f);
    EXPECT_FLOAT_EQ(size.height, 841.89f);
    FPDF_PAGE page = f.FPDF_LoadPage(d, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(f.FPDFPage_CountObjects(page), 0);
    f.FPDF_ClosePage(page);

    // The bytes it was opened from are a sound PDF 1.7 file.
    const auto& bytes = *(*doc)->live->opened_bytes();
    EXPECT_TRUE(bytes.starts_with("%PDF-1.7"));
    if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
        const fs::path file = fs::path(::testing::TempDir()) /
                              ("blank-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()) + ".pdf");
        std::ofstream(file, std::ios::binary) << bytes;
        EXPECT_EQ(std::system(("qpdf --check " + file.string() + " >/dev/null").c_str()), 0);
        fs::remove(file);
    }
}

TEST_F(BlankDocument, SidesAreBounded) {
    EXPECT_TRUE(new_blank_document(*library_, 3.0f, 14400.0f));
    struct Case {
        float width, height;
    };
    for (const Case c : {Case{2.99f, 100}, Case{100, 14400.5f}, Case{std::nanf(""), 100}}) {
        auto doc = new_blank_document(*library_, c.width, c.height);
        ASSERT_FALSE(doc);
        ASSERT_TRUE(doc.error().is<EngineError::InvalidPageSize>()) << display(doc.error());
    }
    EXPECT_EQ(display(new_blank_document(*library_, 2.99f, 100).error()),
              "taille de page invalide : 2.99 × 100 pt (chaque côté doit être compris entre 3 et 14 400 pt)");
}
