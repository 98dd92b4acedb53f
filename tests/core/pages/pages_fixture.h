// Opening small documents for the page-operation tests, and reading back
// what the rendering library holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/lib.h"
#include "core/open_normalisation.h"
#include "pdf_bytes.h"

namespace pages_test {

class LiveDocument : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = core::load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
    }
    static core::SharedCoreDocument open(std::string bytes) {
        auto doc = core::normalize_document_on_open(library_, std::move(bytes), std::nullopt);
        EXPECT_TRUE(doc) << core::debug_string(doc.error());
        return doc ? *doc : nullptr;
    }
    // The width of every page: the fixtures tell pages apart by width.
    static std::vector<int> widths(const core::CoreDocument& doc) {
        core::PdfiumLock lock;
        const core::PdfiumFunctions& f = doc.live->functions();
        std::vector<int> out;
        const int n = f.FPDF_GetPageCount(doc.live->document());
        for (int i = 0; i < n; ++i) {
            FS_SIZEF size{};
            f.FPDF_GetPageSizeByIndexF(doc.live->document(), i, &size);
            out.push_back(static_cast<int>(size.width));
        }
        return out;
    }
    static inline core::PdfiumLibrary library_;
};

// Pages of widths 101, 102, ... (page i is 101 + i wide), each with
// `page_extra` in its dictionary; `catalog_extra` goes into the catalog and
// `more` are further objects numbered after the pages.
inline std::string pages_pdf(int pages, const std::string& catalog_extra = "",
                             const std::vector<std::string>& more = {}, const std::string& page_extra = "") {
    std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R" + catalog_extra + ">>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::to_string(101 + i) + " 200]" +
                          page_extra + ">>");
    }
    objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>";
    objects.insert(objects.end(), more.begin(), more.end());
    return test_support::pdf_from_objects(objects);
}

}  // namespace pages_test
