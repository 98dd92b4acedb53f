// Full and incremental saves, checked by reopening and with qpdf.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "pdf_fixture.h"

namespace {

using fixture::Doc;
using fixture::Writer;

const char kPage[] = "/MediaBox [0 0 100 100]";

std::string save(FPDF_DOCUMENT doc, FPDF_DWORD flags, int version = 0) {
    Writer w;
    bool ok = version ? FPDF_SaveWithVersion(doc, &w, flags, version) : FPDF_SaveAsCopy(doc, &w, flags);
    EXPECT_TRUE(ok);
    return w.bytes;
}

fixture::RunResult qpdf_check(const fixture::TempDir &dir, const std::string &bytes, const std::string &password = "") {
    std::string path = dir.file("check.pdf");
    fixture::write_file(path, bytes);
    return fixture::run("qpdf --check " + (password.empty() ? "" : "--password=" + password + " ") + "'" + path + "'");
}

int object_headers(const std::string &bytes) {
    static const std::regex header("\\d+ 0 obj");
    return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), header), std::sregex_iterator()));
}

TEST(Save, FullSaveAddsTrailerId) {
    fixture::TempDir dir;
    Doc doc(fixture::one_page(kPage, "1 0 0 rg 0 0 10 10 re f"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc.bytes().find("/ID"), std::string::npos);
    std::string saved = save(doc.get(), 0);
    EXPECT_NE(saved.find("/ID"), std::string::npos);
    auto check = qpdf_check(dir, saved);
    EXPECT_EQ(check.status, 0) << check.output;
    Doc again(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(FPDF_GetPageCount(again.get()), 1);
    // The document stays usable after saving.
    EXPECT_EQ(save(doc.get(), FPDF_NO_INCREMENTAL).substr(0, 8), "%PDF-1.7");
}

TEST(Save, FullSaveKeepsEncryptionUnlessRemoved) {
    fixture::TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("enc.pdf");
    fixture::write_file(in, fixture::one_page(kPage, "0 0 1 rg 0 0 10 10 re f"));
    auto made = fixture::run("qpdf --encrypt user owner 128 --use-aes=y -- '" + in + "' '" + out + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    Doc doc(fixture::read_file(out), "user");
    ASSERT_TRUE(doc);

    std::string kept = save(doc.get(), 0);
    EXPECT_FALSE(Doc(kept));
    Doc reopened(kept, "user");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(FPDF_GetSecurityHandlerRevision(reopened.get()), 4);
    auto check = qpdf_check(dir, kept, "user");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("R = 4"), std::string::npos) << check.output;

    std::string plain = save(doc.get(), FPDF_REMOVE_SECURITY);
    Doc open(plain);
    ASSERT_TRUE(open);
    EXPECT_EQ(FPDF_GetSecurityHandlerRevision(open.get()), -1);
    check = qpdf_check(dir, plain);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(Save, IncrementalAppendsOnlyTheChangedObject) {
    fixture::TempDir dir;
    Doc doc(fixture::one_page(kPage, "1 0 0 rg 0 0 10 10 re f"));
    ASSERT_TRUE(doc);
    // Nothing changed: the original bytes alone.
    EXPECT_EQ(save(doc.get(), FPDF_INCREMENTAL), doc.bytes());

    FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
    FPDFPage_SetRotation(page, 1);
    std::string first = save(doc.get(), FPDF_INCREMENTAL);
    ASSERT_GT(first.size(), doc.bytes().size());
    EXPECT_EQ(first.compare(0, doc.bytes().size(), doc.bytes()), 0);
    std::string update = first.substr(doc.bytes().size());
    EXPECT_EQ(object_headers(update), 1) << update;
    EXPECT_NE(update.find("3 0 obj"), std::string::npos) << update;
    auto check = qpdf_check(dir, first);
    EXPECT_EQ(check.status, 0) << check.output;

    // A later incremental save still carries the earlier change.
    FPDFPage_SetCropBox(page, 0, 0, 50, 100);
    FPDF_ClosePage(page);
    std::string second = save(doc.get(), FPDF_INCREMENTAL);
    EXPECT_EQ(second.compare(0, doc.bytes().size(), doc.bytes()), 0);
    Doc reopened(second);
    ASSERT_TRUE(reopened);
    FPDF_PAGE again = FPDF_LoadPage(reopened.get(), 0);
    EXPECT_EQ(FPDFPage_GetRotation(again), 1);
    EXPECT_FLOAT_EQ(FPDF_GetPageHeightF(again), 50);
    FPDF_ClosePage(again);
}

TEST(Save, IncrementalOnObjectStreamsAndEncryptedFiles) {
    fixture::TempDir dir;
    std::string in = dir.file("in.pdf");
    fixture::write_file(in, fixture::one_page(kPage, "1 0 0 rg 0 0 10 10 re f"));
    struct Case {
        const char *qpdf_args;
        const char *password;
    };
    const Case cases[] = {{"--object-streams=generate", ""},
                          {"--encrypt user owner 256 --", "user"},
                          {"--object-streams=generate --encrypt u o 128 --use-aes=y --", "u"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.qpdf_args);
        std::string out = dir.file("made.pdf");
        auto made = fixture::run(std::string("qpdf ") + c.qpdf_args + " '" + in + "' '" + out + "'");
        ASSERT_EQ(made.status, 0) << made.output;
        Doc doc(fixture::read_file(out), *c.password ? c.password : nullptr);
        ASSERT_TRUE(doc);
        FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
        FPDFPage_SetRotation(page, 2);
        FPDF_ClosePage(page);
        std::string saved = save(doc.get(), FPDF_INCREMENTAL);
        EXPECT_EQ(saved.compare(0, doc.bytes().size(), doc.bytes()), 0);
        auto check = qpdf_check(dir, saved, c.password);
        EXPECT_EQ(check.status, 0) << check.output;
        Doc reopened(saved, *c.password ? c.password : nullptr);
        ASSERT_TRUE(reopened);
        FPDF_PAGE p = FPDF_LoadPage(reopened.get(), 0);
        EXPECT_EQ(FPDFPage_GetRotation(p), 2);
        FPDF_ClosePage(p);
    }
}

TEST(Save, IncrementalRefusedForRepairedFiles) {
    std::string bytes = fixture::one_page(kPage, "");
    // Point startxref at nothing so the cross-reference has to be rebuilt.
    size_t at = bytes.rfind("startxref\n");
    bytes = bytes.substr(0, at) + "startxref\n99999\n%%EOF\n";
    Doc doc(bytes);
    ASSERT_TRUE(doc);
    FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
    FPDFPage_SetRotation(page, 1);
    FPDF_ClosePage(page);
    Writer w;
    EXPECT_FALSE(FPDF_SaveAsCopy(doc.get(), &w, FPDF_INCREMENTAL));
    EXPECT_TRUE(FPDF_SaveAsCopy(doc.get(), &w, 0));
}

TEST(Save, FailingWriterFailsTheSave) {
    std::string big(200000, 'A');
    Doc doc(fixture::one_page(kPage, "% " + big));
    Writer w;
    w.fail_after = 1;
    EXPECT_FALSE(FPDF_SaveAsCopy(doc.get(), &w, 0));
    EXPECT_EQ(w.blocks, 1);
    EXPECT_FALSE(FPDF_SaveAsCopy(doc.get(), nullptr, 0));
    Writer ok;
    EXPECT_FALSE(FPDF_SaveAsCopy(doc.get(), &ok, 7));  // unknown flags
}

TEST(Save, VersionHeader) {
    Doc doc(fixture::one_page(kPage, "", {}, "", "", "1.7"));
    EXPECT_EQ(save(doc.get(), 0, 14).substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(save(doc.get(), 0, 20).substr(0, 9), "%PDF-2.0\n");
    EXPECT_EQ(save(doc.get(), 0, 99).substr(0, 9), "%PDF-1.7\n");  // unknown: keep the document's
    int version = 0;
    ASSERT_TRUE(FPDF_GetFileVersion(doc.get(), &version));
    EXPECT_EQ(version, 17);
}

}  // namespace
