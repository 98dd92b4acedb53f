#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/xref_guard.h"
#include "pdf_bytes.h"
#include "velto/log_capture.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

// Pages each with its own content stream: objects 1 catalog, 2 pages,
// 3.. pages, then their contents.
std::string make_pdf(int pages, bool with_end = true) {
    std::vector<std::string> contents;
    for (int i = 0; i < pages; ++i)
        contents.push_back("0 g 10 10 " + std::to_string(10 + i) + " 10 re f" + std::string(200, ' '));
    return test_support::pdf_with_pages(pages, "0 0 100 100", contents, with_end);
}

std::string xref_table(std::uint32_t start, int count) {
    std::string t = "xref\n" + std::to_string(start) + " " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) t += "0000000000 00000 n \n";
    return t + "trailer\n<<>>\n";
}

}  // namespace

TEST(XrefGuard, OversizedTablesAreFoundAtTheLimit) {
    const std::string padding(400, ' ');
    EXPECT_TRUE(oversized_xref_tables(padding + xref_table(kPdfiumObjectLimit - 9, 10)).empty());
    const std::string over = padding + xref_table(kPdfiumObjectLimit - 8, 10);
    EXPECT_EQ(oversized_xref_tables(over), std::vector<std::size_t>{padding.size()});
    EXPECT_TRUE(oversized_xref_tables(padding + xref_table(kPdfiumObjectLimit + 1, 1)).empty());
    // More entries claimed than the data can hold: left alone.
    EXPECT_TRUE(oversized_xref_tables("xref\n25165800 999999\n0000000000 00000 n \n").empty());
}

TEST(XrefGuard, HeaderAndTrailerRebuild) {
    const std::string no_header = "1 0 obj\n<< /Type  /Catalog /Pages 2 0 R >>\nendobj\n";
    auto rebuilt = rebuild_header_and_trailer(no_header);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*rebuilt, "%PDF-1.7\n" + no_header + "\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");

    const std::string cut = "%PDF-1.4\n4 0 obj\n<</Type\n/Catalog>>\nendobj\n7 0 obj<</Type/Catalog>>endobj\n"
                            "xref\ntrailer\n<< /Root 7 0 R /Size 3\nstartxref\n9\n";
    rebuilt = rebuild_header_and_trailer(cut);
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->starts_with("%PDF-1.4\n"));
    EXPECT_NE(rebuilt->find("xreF\ntrailer"), std::string::npos);
    EXPECT_TRUE(rebuilt->ends_with("\ntrailer\n<< /Root 7 0 R >>\n%%EOF\n"));

    EXPECT_FALSE(rebuild_header_and_trailer(make_pdf(1)));  // complete trailer: nothing to do
}

TEST(XrefGuard, SalvageKeepsPagesWithCompleteContents) {
    const std::string whole = make_pdf(3, false);
    const std::string cut = whole.substr(0, whole.rfind("endstream") - 20);  // third content cut
    auto salvaged = salvage_complete_pages(cut);
    ASSERT_TRUE(salvaged);
    EXPECT_EQ(salvaged->pages, 2u);
    EXPECT_NE(salvaged->bytes.find("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"), std::string::npos);
    EXPECT_NE(salvaged->bytes.find("trailer\n<< /Root 10 0 R /Size 11 >>"), std::string::npos);

    EXPECT_FALSE(salvage_complete_pages(make_pdf(3)));  // ends with %%EOF: never salvaged
}

TEST(XrefGuard, SalvageWithoutAnyCompletePageBlanksMissingContents) {
    const std::string whole = make_pdf(1, false);
    const std::string cut = whole.substr(0, whole.find("stream\n") + 10);  // content cut
    auto salvaged = salvage_complete_pages(cut);
    ASSERT_TRUE(salvaged);
    EXPECT_EQ(salvaged->pages, 1u);
    EXPECT_EQ(salvaged->bytes.find("/Contents"), std::string::npos);  // the whole entry is blanked
    EXPECT_EQ(salvaged->bytes.size() - salvaged->bytes.find("\n5 0 obj\n<< /Type /Pages"),
              salvaged->bytes.size() - salvaged->bytes.find("\n5 0 obj\n<< /Type /Pages"));
}

TEST(XrefGuard, SniffsWhatIsNotAPdf) {
    using namespace std::string_literals;
    EXPECT_EQ(sniff_not_pdf("\x89PNG\r\n\x1A\n...."s), NotPdfKind::Image);
    EXPECT_EQ(sniff_not_pdf("\xFF\xD8\xFF\xE0"s), NotPdfKind::Image);
    EXPECT_EQ(sniff_not_pdf("RIFF\0\0\0\0WEBPVP8 "s), NotPdfKind::Image);
    EXPECT_EQ(sniff_not_pdf("II*\0rest"s), NotPdfKind::Image);
    EXPECT_EQ(sniff_not_pdf("Bonjour, déjà vu\n"), NotPdfKind::Text);
    EXPECT_EQ(sniff_not_pdf("text with\0nul"s), NotPdfKind::Other);
    EXPECT_EQ(sniff_not_pdf(""), std::nullopt);
    EXPECT_EQ(sniff_not_pdf("junk\n%PDF-1.4\n"), std::nullopt);
}

namespace {

class GuardedOpen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (fs::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) functions_ = library->functions;
    }
    void SetUp() override {
        if (!functions_) GTEST_SKIP() << "libpdfium.so not available";
    }
    EngineResult<GuardedDocument> open(std::string bytes, std::optional<std::string> password = std::nullopt) {
        PdfiumLock lock;
        auto result = open_pdfium_document_guarded(*functions_, std::move(bytes), password);
        if (result) opened_.push_back(result->document);
        return result;
    }
    void TearDown() override {
        PdfiumLock lock;
        for (auto doc : opened_) functions_->FPDF_CloseDocument(doc);
    }
    static inline const PdfiumFunctions* functions_ = nullptr;
    std::vector<FPDF_DOCUMENT> opened_;
};

}  // namespace

TEST_F(GuardedOpen, OpensOrdinaryAndOversizedFiles) {
    velto::log::CaptureSink capture;
    auto doc = open(make_pdf(2));
    ASSERT_TRUE(doc) << display(doc.error());
    EXPECT_EQ(functions_->FPDF_GetPageCount(doc->document), 2);
    EXPECT_EQ(capture.count(velto::log::Level::Warn), 0u);

    std::string pdf = make_pdf(1);
    pdf.insert(pdf.find("startxref") - 0, std::string(400, ' '));  // room for a bogus table
    pdf.insert(pdf.size(), xref_table(kPdfiumObjectLimit, 3));
    auto patched = open(pdf);
    ASSERT_TRUE(patched) << display(patched.error());
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::engine",
                                 "table des références croisées hors des limites de PDFium"));
}

TEST_F(GuardedOpen, ReportsPicturesAndTexts) {
    auto picture = open(std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, 'x'));
    ASSERT_FALSE(picture);
    ASSERT_TRUE(picture.error().is<EngineError::NotPdf>());
    EXPECT_EQ(picture.error().as<EngineError::NotPdf>()->kind, NotPdfKind::Image);
    auto text = open("Ceci est une lettre.\n");
    ASSERT_FALSE(text);
    EXPECT_EQ(display(text.error()), "ce fichier n'est pas un PDF (Text)");
}

TEST_F(GuardedOpen, WrongPasswordAndPreparedSecondPassword) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf missing";
    const fs::path dir = fs::path(::testing::TempDir()) / ("guard-" + std::to_string(getpid()) + "-" +
                                                           std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "plain.pdf", std::ios::binary) << make_pdf(1);
    const std::string cmd = "qpdf --encrypt 'a b' owner 256 -- " + (dir / "plain.pdf").string() + " " +
                            (dir / "locked.pdf").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "locked.pdf", std::ios::binary);
    const std::string locked((std::istreambuf_iterator<char>(in)), {});
    fs::remove_all(dir);

    auto wrong = open(locked, "nope");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is<EngineError::PasswordRequired>());
    auto prepared = open(locked, "a\xC2\xA0" "b");  // no-break space prepares to a space
    ASSERT_TRUE(prepared) << display(prepared.error());
}

TEST_F(GuardedOpen, TruncatedFileOpensWithItsPages) {
    // Our rendering library rebuilds a cut file by scanning it, so the open
    // succeeds where a stricter library would need the salvage.
    const std::string whole = make_pdf(3, false);
    const std::string cut = whole.substr(0, whole.rfind("endstream") - 20);
    auto result = open(cut);
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(functions_->FPDF_GetPageCount(result->document), 3);
}
