#include "core/page_size.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../load/pdf_fixture.h"
#include "core/lib.h"
#include "core/open_normalisation.h"
#include "velto/log_capture.h"

using namespace core;

namespace {

// One page per /UserUnit text (empty: none), 612 x 792 each; object 3 is
// the integer 3 for references.
std::string user_unit_pdf(const std::vector<std::string>& units, const std::string& media = "[0 0 612 792]") {
    std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R>>", "", "3"};
    std::string kids;
    for (std::size_t i = 0; i < units.size(); ++i) {
        kids += std::to_string(4 + i) + " 0 R ";
        const std::string unit = units[i].empty() ? "" : "/UserUnit " + units[i];
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox" + media + unit + ">>");
    }
    objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(units.size()) + ">>";
    return fixture::make_pdf(objects);
}

class PageSizes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
    }
    static SharedCoreDocument open(std::string bytes) {
        auto doc = normalize_document_on_open(library_, std::move(bytes), std::nullopt);
        EXPECT_TRUE(doc);
        return doc ? *doc : nullptr;
    }
    static inline PdfiumLibrary library_;
};

}  // namespace

TEST_F(PageSizes, UserUnitsScaleEachPage) {
    auto doc = open(user_unit_pdf({"2", "", "0", "-1", "/Big", "3 0 R", "0.5"}));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->may_have_user_units);
    const std::vector<float> expected{2, 1, 1, 1, 1, 3, 0.5f};
    EXPECT_EQ(compute_user_unit_factors(*doc), expected);
    auto first = pdf_page_size_locked(*doc, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1224);
    EXPECT_EQ(first->height, 1584);
    auto by_reference = pdf_page_size_locked(*doc, 5);
    ASSERT_TRUE(by_reference);
    EXPECT_EQ(by_reference->width, 1836);

    auto past = pdf_page_size_locked(*doc, 7);
    ASSERT_FALSE(past);
    const auto* range = past.error().as<EngineError::PageOutOfRange>();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->index, 7u);
    EXPECT_EQ(range->count, 7u);
}

TEST_F(PageSizes, FlagOffGivesTheLibrarySize) {
    auto doc = open(user_unit_pdf({"2"}));
    ASSERT_TRUE(doc);
    doc->may_have_user_units = false;
    auto size = pdf_page_size_locked(*doc, 0);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 612);
    EXPECT_EQ(size->height, 792);
    EXPECT_FALSE(doc->user_units);  // never computed
}

TEST_F(PageSizes, FlippedMediaBoxGivesPositiveSize) {
    auto doc = open(user_unit_pdf({""}, "[612 792 0 0]"));
    ASSERT_TRUE(doc);
    auto size = pdf_page_size_locked(*doc, 0);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 612);
    EXPECT_EQ(size->height, 792);
}

TEST_F(PageSizes, WorkerHandleComputesItsOwnFactors) {
    auto doc = open(user_unit_pdf({"", "4"}));
    ASSERT_TRUE(doc);
    DocumentWorkerHandle handle = document_worker_handle(doc);
    EXPECT_EQ(worker_page_user_units(handle), (std::vector<float>{1, 4}));
    auto plain = open(user_unit_pdf({"", ""}));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(worker_page_user_units(document_worker_handle(plain)).empty());
}
