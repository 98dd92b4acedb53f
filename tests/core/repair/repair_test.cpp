#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../load/pdf_fixture.h"
#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/structural_repair.h"
#include "kestrum/page_tree.h"
#include "velto/log_capture.h"

using namespace core;

namespace {

const std::string kPage = "<</Type/Page/Parent 3 0 R/MediaBox[0 0 200 300]>>";

// Catalog, root node, an intermediate node stored as a stream whose /Count
// hides its two pages from the library.
std::string stream_node_pdf(const std::string& catalog = "<</Type/Catalog/Pages 2 0 R>>",
                            const std::string& extra_kid = "", const std::string& trailer_extra = "") {
    return fixture::make_pdf(
        {catalog, "<</Type/Pages/Kids[3 0 R" + extra_kid + "]/Count 2>>",
         "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 0/Length 2>>\nstream\nxx\nendstream", kPage,
         kPage},
        trailer_extra);
}

class Repair : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
    }
    void TearDown() override {
        PdfiumLock lock;
        for (FPDF_DOCUMENT d : opened_) library_.functions->FPDF_CloseDocument(d);
    }
    EngineResult<GuardedDocument> repair(std::string bytes,
                                         std::optional<std::string> password = std::nullopt) {
        PdfiumLock lock;
        auto result = repair_document_structure(library_, std::move(bytes), password);
        if (result) opened_.push_back(result->document);
        return result;
    }
    int pages(const GuardedDocument& d) {
        PdfiumLock lock;
        return library_.functions->FPDF_GetPageCount(d.document);
    }
    bool readable(const GuardedDocument& d) {
        PdfiumLock lock;
        return pdfium_reads_every_page(*library_.functions, d.document);
    }
    static inline PdfiumLibrary library_;
    std::vector<FPDF_DOCUMENT> opened_;
};

}  // namespace

TEST(StreamToDictionary, KeepsTheDictionaryWithoutStreamKeys) {
    kestrum::PdfObjectDocument doc = kestrum::new_pdf_object_document();
    kestrum::PdfDictionary dict;
    dict.insert("Type", kestrum::PdfObject::name("Pages"));
    dict.insert("Filter", kestrum::PdfObject::name("FlateDecode"));
    doc.objects.emplace(kestrum::ObjectId{1, 0}, kestrum::PdfObject(kestrum::new_pdf_stream(dict, "abc")));
    doc.objects.emplace(kestrum::ObjectId{2, 0}, kestrum::PdfObject::integer(7));
    stream_object_to_dictionary(doc, {1, 0});
    stream_object_to_dictionary(doc, {2, 0});
    stream_object_to_dictionary(doc, {9, 0});
    const kestrum::PdfDictionary* node = doc.objects.at({1, 0}).if_dictionary();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->size(), 1u);
    EXPECT_TRUE(kestrum::pdf_dict_has_type(*node, "Pages"));
    EXPECT_EQ(doc.objects.at({2, 0}), kestrum::PdfObject::integer(7));
}

TEST_F(Repair, ReadableFileIsReturnedAsOpened) {
    velto::log::CaptureSink capture;
    const std::string pdf = fixture::simple_pdf(2);
    auto opened = repair(pdf);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened->bytes, pdf);
    EXPECT_EQ(capture.count(velto::log::Level::Warn), 0u);
    auto empty =
        repair(fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(pages(*empty), 0);
}

TEST_F(Repair, StreamNodeIsRebuiltFlat) {
    {
        PdfiumLock lock;
        auto plain = open_pdfium_document_guarded(*library_.functions, stream_node_pdf(), std::nullopt);
        ASSERT_TRUE(plain);
        EXPECT_FALSE(pdfium_reads_every_page(*library_.functions, plain->document));
        library_.functions->FPDF_CloseDocument(plain->document);
    }
    velto::log::CaptureSink capture;
    // A catalog mistyped and carrying cross-reference stream keys (the
    // library drops one typed /XRef when it saves).
    auto rebuilt = repair(stream_node_pdf("<</Type/Cat/Pages 2 0 R/W[1 2 1]/Index[0 6]/Size 6/Prev 9>>"));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(pages(*rebuilt), 2);
    EXPECT_TRUE(readable(*rebuilt));
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::engine",
                                 "pages illisibles par PDFium : arbre des pages reconstruit à plat"));
    auto model = load_pdf_object_model(*rebuilt->bytes, std::nullopt);
    ASSERT_TRUE(model);
    auto catalog = kestrum::pdf_document_catalog(model->document);
    ASSERT_TRUE(catalog);
    EXPECT_TRUE(kestrum::pdf_dict_has_type(**catalog, "Catalog"));
    for (const char* key : {"W", "Index", "Prev", "Size"}) EXPECT_FALSE((*catalog)->contains(key)) << key;
}

TEST_F(Repair, DirectKidBecomesBlankPage) {
    auto rebuilt = repair(stream_node_pdf("<</Type/Catalog/Pages 2 0 R>>", " <</Type/Page>>"));
    ASSERT_TRUE(rebuilt);
    ASSERT_EQ(pages(*rebuilt), 3);
    PdfiumLock lock;
    FS_SIZEF size{};
    ASSERT_TRUE(library_.functions->FPDF_GetPageSizeByIndexF(rebuilt->document, 2, &size));
    EXPECT_EQ(size.width, 612);
    EXPECT_EQ(size.height, 792);
}

TEST_F(Repair, SignedFileIsNeverRebuilt) {
    velto::log::CaptureSink capture;
    const std::string signed_pdf =
        stream_node_pdf("<</Type/Catalog/Pages 2 0 R/Sig<</Type/Sig/ByteRange[0 1 2 3]/Contents<00>>>>>");
    auto opened = repair(signed_pdf);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened->bytes, signed_pdf);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::engine",
                                 "pages illisibles par PDFium, arbre des pages laissé tel quel : structure "
                                 "du document endommagée ou non "
                                 "prise en charge : document signé"));
}

TEST_F(Repair, FailuresOfTheFirstOpenAreReturned) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    auto locked = fixture::qpdf(fixture::simple_pdf(1), "--encrypt user owner 256 --");
    ASSERT_TRUE(locked);
    auto wrong = repair(*locked, "wrong");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is<EngineError::PasswordRequired>()) << debug_string(wrong.error());
    auto right = repair(*locked, "user");
    ASSERT_TRUE(right);
    EXPECT_EQ(pages(*right), 1);

    auto not_pdf = repair("\x89PNG\r\n\x1A\nrest of a picture");
    ASSERT_FALSE(not_pdf);
    EXPECT_TRUE(not_pdf.error().is<EngineError::NotPdf>()) << debug_string(not_pdf.error());
}
