#include "core/document/rotation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../load/pdf_fixture.h"
#include "core/lib.h"
#include "core/open_normalisation.h"

using namespace core;

namespace {

class Rotation : public ::testing::Test {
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

TEST_F(Rotation, QuarterTurnsWrapAround) {
    auto doc = open(fixture::simple_pdf(2, "/Rotate 270"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(page_rotation_locked(*doc, 0), 3);
    ASSERT_TRUE(rotate_document_pages(*doc, 0, 4));  // a full turn changes nothing
    EXPECT_FALSE(doc->modified);
    EXPECT_EQ(doc->edit_count, 0u);
    ASSERT_TRUE(rotate_document_pages(*doc, 0, 1));
    EXPECT_EQ(page_rotation_locked(*doc, 0), 0);
    ASSERT_TRUE(rotate_document_pages(*doc, 1, 3));  // a quarter turn to the left
    EXPECT_EQ(page_rotation_locked(*doc, 1), 2);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(doc->edit_count, 2u);
    EXPECT_EQ(doc->object_model_revision.load(), 2u);

    auto past = rotate_document_pages(*doc, 2, 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(debug_string(past.error()), "PageOutOfRange { index: 2, count: 2 }");
}

TEST_F(Rotation, LabelsOnePerPage) {
    auto plain = open(fixture::simple_pdf(3));
    ASSERT_TRUE(plain);
    EXPECT_EQ(page_labels_locked(*plain), (std::vector<std::string>{"", "", ""}));

    const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>";
    const std::string labelled =
        fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R/PageLabels<</Nums[0<</S/r>>2<</P(Annexe )/S/A>>]>>>>",
                           "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>", page, page, page});
    auto doc = open(labelled);
    ASSERT_TRUE(doc);
    const auto labels = page_labels_locked(*doc);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0], "i");
    EXPECT_EQ(labels[1], "ii");
    EXPECT_EQ(labels[2], "Annexe A");
}
