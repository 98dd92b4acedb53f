// Opening documents: errors, passwords and permissions, and the document-wide
// queries (metadata, labels, signatures, tagging, form type).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"

namespace {

testing::Environment *const g_env = testing::AddGlobalTestEnvironment(new fixture::LibraryEnvironment);

using fixture::Doc;

std::u16string utf16(const std::vector<unsigned char> &bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    if (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

std::u16string page_label(FPDF_DOCUMENT doc, int index) {
    unsigned long n = FPDF_GetPageLabel(doc, index, nullptr, 0);
    if (n == 0) return u"<none>";
    std::vector<unsigned char> buf(n);
    EXPECT_EQ(FPDF_GetPageLabel(doc, index, buf.data(), n), n);
    return utf16(buf);
}

TEST(DocumentLoad, UnreadableInputFailsWithFormatError) {
    std::string good = fixture::one_page("/MediaBox [0 0 200 200]", "");
    const std::vector<std::string> inputs = {
        "",
        "hello, this is plain text and no PDF at all\n",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
        "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0",
    };
    for (const auto &input : inputs) {
        Doc doc(input);
        EXPECT_FALSE(doc) << input.size();
        EXPECT_EQ(doc.error(), static_cast<unsigned long>(FPDF_ERR_FORMAT)) << input.size();
    }
    Doc ok(good);
    ASSERT_TRUE(ok);
    EXPECT_EQ(FPDF_GetPageCount(ok.get()), 1);
    EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_SUCCESS));
}

TEST(DocumentLoad, UnknownSecurityHandler) {
    Doc doc(fixture::one_page("", "", {"<< /Filter /NoSuchHandler /V 1 /R 2 /O <00> /U <00> /P -4 >>"}, "",
                              "/Encrypt 5 0 R /ID [<0102> <0102>]"));
    EXPECT_FALSE(doc);
    EXPECT_EQ(doc.error(), static_cast<unsigned long>(FPDF_ERR_SECURITY));
}

TEST(DocumentLoad, NullHandlesAndBadIndicesFail) {
    EXPECT_EQ(FPDF_GetPageCount(nullptr), 0);
    EXPECT_EQ(FPDF_LoadPage(nullptr, 0), nullptr);
    Doc doc(fixture::one_page("", ""));
    ASSERT_TRUE(doc);
    EXPECT_EQ(FPDF_LoadPage(doc.get(), 1), nullptr);
    EXPECT_EQ(FPDF_LoadPage(doc.get(), -1), nullptr);
    FS_SIZEF size;
    EXPECT_FALSE(FPDF_GetPageSizeByIndexF(doc.get(), 5, &size));
    FPDF_ClosePage(nullptr);
    FPDF_CloseDocument(nullptr);
}

TEST(DocumentLoad, RootWithoutKidsIsTheOnlyPage) {
    std::string bytes = fixture::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /MediaBox [0 0 300 400] /Contents 3 0 R >>",
        fixture::stream("", "0 0 1 rg 0 0 10 10 re f"),
    });
    Doc doc(bytes);
    ASSERT_TRUE(doc);
    ASSERT_EQ(FPDF_GetPageCount(doc.get()), 1);
    FPDF_PAGE page = FPDF_LoadPage(doc.get(), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(page), 300);
    EXPECT_FLOAT_EQ(FPDF_GetPageHeightF(page), 400);
    FPDF_ClosePage(page);
}

TEST(DocumentLoad, PageOutlivesItsClosedDocument) {
    std::string *bytes = new std::string(fixture::one_page("/MediaBox [0 0 50 60]", "1 0 0 rg 0 0 50 60 re f"));
    FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(bytes->data(), bytes->size(), nullptr);
    ASSERT_NE(doc, nullptr);
    FPDF_PAGE page = FPDF_LoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    FPDF_CloseDocument(doc);
    // The caller may free its bytes once the document is closed.
    std::fill(bytes->begin(), bytes->end(), 'x');
    delete bytes;
    EXPECT_EQ(FPDF_GetPageCount(doc), 0);  // a closed document is no longer accepted
    EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(page), 50);
    FPDF_BITMAP bmp = FPDFBitmap_Create(5, 6, 1);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 5, 6, 0, 0);
    auto *px = static_cast<unsigned char *>(FPDFBitmap_GetBuffer(bmp));
    EXPECT_EQ(px[2], 255);  // red, drawn from the private copy
    EXPECT_EQ(px[0], 0);
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(page);
}

// Encrypted fixtures made by qpdf: (key length, extra qpdf options, revision).
struct Encryption {
    const char *name;
    const char *qpdf_args;
    int revision;
};

const Encryption kEncryptions[] = {
    {"rc4-40", "40 --print=n --modify=n", 2},
    {"rc4-128", "128 --print=none --modify=none --use-aes=n", 3},
    {"aes-128", "128 --print=none --modify=none --use-aes=y", 4},
    {"aes-256", "256 --print=none --modify=none", 6},
};

std::string encrypt(const fixture::TempDir &dir, const std::string &plain, const std::string &user,
                    const std::string &owner, const char *args) {
    std::string in = dir.file("plain.pdf"), out = dir.file("enc.pdf");
    fixture::write_file(in, plain);
    auto r = fixture::run("qpdf --allow-weak-crypto --encrypt '" + user + "' '" + owner + "' " + args + " -- '" +
                          in + "' '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return fixture::read_file(out);
}

TEST(DocumentSecurity, PasswordsPermissionsAndRevisions) {
    fixture::TempDir dir;
    std::string plain = fixture::one_page("/MediaBox [0 0 100 100]", "");
    for (const auto &e : kEncryptions) {
        SCOPED_TRACE(e.name);
        std::string bytes = encrypt(dir, plain, "user", "owner", e.qpdf_args);
        {
            Doc none(bytes);
            EXPECT_FALSE(none);
            EXPECT_EQ(none.error(), static_cast<unsigned long>(FPDF_ERR_PASSWORD));
            Doc wrong(bytes, "nope");
            EXPECT_FALSE(wrong);
            EXPECT_EQ(wrong.error(), static_cast<unsigned long>(FPDF_ERR_PASSWORD));
        }
        Doc user(bytes, "user");
        ASSERT_TRUE(user);
        EXPECT_EQ(FPDF_GetSecurityHandlerRevision(user.get()), e.revision);
        unsigned long perms = FPDF_GetDocPermissions(user.get());
        EXPECT_NE(perms, 0xFFFFFFFFUL);
        EXPECT_EQ(perms & 4, 0u);  // printing refused
        EXPECT_EQ(FPDF_GetDocUserPermissions(user.get()), perms);
        EXPECT_EQ(FPDF_GetPageCount(user.get()), 1);

        Doc owner(bytes, "owner");
        ASSERT_TRUE(owner);
        EXPECT_EQ(FPDF_GetDocPermissions(owner.get()), 0xFFFFFFFFUL);
        EXPECT_EQ(FPDF_GetDocUserPermissions(owner.get()), perms);
    }
}

TEST(DocumentSecurity, EmptyUserPasswordOpensWithoutOne) {
    fixture::TempDir dir;
    std::string bytes =
        encrypt(dir, fixture::one_page("/MediaBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f"), "", "owner",
                "128 --print=none --use-aes=y");
    Doc plain(bytes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(FPDF_GetDocPermissions(plain.get()) & 4, 0u);
    // A wrong password is ignored here and must not spoil decryption.
    Doc wrong(bytes, "not the owner");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(FPDF_GetDocPermissions(wrong.get()) & 4, 0u);
    FPDF_PAGE page = FPDF_LoadPage(wrong.get(), 0);
    FPDF_BITMAP bmp = FPDFBitmap_Create(2, 2, 0);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 2, 2, 0, 0);
    EXPECT_EQ(static_cast<unsigned char *>(FPDFBitmap_GetBuffer(bmp))[0], 255);  // blue
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(page);
    Doc owner(bytes, "owner");
    ASSERT_TRUE(owner);
    EXPECT_EQ(FPDF_GetDocPermissions(owner.get()), 0xFFFFFFFFUL);
}

TEST(DocumentSecurity, UnencryptedDocumentHasAllPermissions) {
    Doc doc(fixture::one_page("", ""));
    ASSERT_TRUE(doc);
    EXPECT_EQ(FPDF_GetDocPermissions(doc.get()), 0xFFFFFFFFUL);
    EXPECT_EQ(FPDF_GetDocUserPermissions(doc.get()), 0xFFFFFFFFUL);
    EXPECT_EQ(FPDF_GetSecurityHandlerRevision(doc.get()), -1);
}

TEST(DocumentSecurity, Latin1PasswordGivenAsUtf8) {
    fixture::TempDir dir;
    // qpdf stores the password bytes as given: here Latin-1 "é" (0xE9) for revision 4.
    std::string plain = fixture::one_page("", "");
    std::string in = dir.file("p.pdf"), out = dir.file("e.pdf");
    fixture::write_file(in, plain);
    auto r = fixture::run("qpdf --password-mode=bytes --encrypt $(printf 'caf\\351') owner 128 --use-aes=y -- '" +
                          in + "' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    Doc doc(fixture::read_file(out), "caf\xC3\xA9");
    EXPECT_TRUE(doc);
}

TEST(DocumentInfo, VersionTaggingFormTypeAndMetadata) {
    struct Case {
        std::string catalog;
        int form_type;
        bool tagged;
    };
    const Case cases[] = {
        {"", FORMTYPE_NONE, false},
        {"/AcroForm << /Fields [] >> /MarkInfo << /Marked true >>", FORMTYPE_ACRO_FORM, true},
        {"/AcroForm << /Fields [] /XFA [] >>", FORMTYPE_XFA_FOREGROUND, false},
        {"/AcroForm << /Fields [] /XFA [] >> /NeedsRendering true /MarkInfo << /Marked false >>", FORMTYPE_XFA_FULL,
         false},
    };
    for (const auto &c : cases) {
        Doc doc(fixture::one_page("", "", {}, c.catalog, "", "1.4"));
        ASSERT_TRUE(doc) << c.catalog;
        EXPECT_EQ(FPDF_GetFormType(doc.get()), c.form_type) << c.catalog;
        EXPECT_EQ(FPDFCatalog_IsTagged(doc.get()) != 0, c.tagged) << c.catalog;
        int version = 0;
        EXPECT_TRUE(FPDF_GetFileVersion(doc.get(), &version));
        EXPECT_EQ(version, 14);
    }
}

TEST(DocumentInfo, MetaText) {
    Doc with_info(fixture::one_page("", "", {"<< /Title (Caf\xE9) /Author <FEFF00E9D83DDE00> /Subject /Name >>"}, "",
                                    "/Info 5 0 R"));
    ASSERT_TRUE(with_info);
    std::vector<unsigned char> buf(64);
    unsigned long n = FPDF_GetMetaText(with_info.get(), "Title", buf.data(), buf.size());
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(utf16({buf.begin(), buf.begin() + n}), u"Caf\u00e9");
    n = FPDF_GetMetaText(with_info.get(), "Author", buf.data(), buf.size());
    EXPECT_EQ(utf16({buf.begin(), buf.begin() + n}), u"\u00e9\U0001F600");
    EXPECT_EQ(FPDF_GetMetaText(with_info.get(), "Keywords", nullptr, 0), 2u);
    EXPECT_EQ(FPDF_GetMetaText(with_info.get(), "Subject", nullptr, 0), 2u);  // not a string
    // Too small a buffer: nothing written, size reported.
    std::vector<unsigned char> small(4, 0xAB);
    EXPECT_EQ(FPDF_GetMetaText(with_info.get(), "Title", small.data(), small.size()), 10u);
    EXPECT_EQ(small[0], 0xAB);

    Doc without(fixture::one_page("", ""));
    EXPECT_EQ(FPDF_GetMetaText(without.get(), "Title", nullptr, 0), 0u);
}

TEST(DocumentInfo, PageLabels) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /PageLabels 9 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < 6; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 6 >>";
    // Ranges split over a kid node, out of order, one loop back to the root.
    bodies.push_back("<< /Nums [0 << /S /r >> 4 << /P (A-) /S /D /St 8 >>] /Kids [10 0 R 9 0 R] >>");
    bodies.push_back("<< /Nums [2 << /S /A /St 27 >> 5 << /P (Annexe) >>] >>");
    Doc doc(fixture::build_pdf(bodies));
    ASSERT_TRUE(doc);
    const std::u16string expected[] = {u"i", u"ii", u"AA", u"BB", u"A-8", u"Annexe"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(page_label(doc.get(), i), expected[i]) << i;
    EXPECT_EQ(page_label(doc.get(), 6), u"<none>");

    Doc none(fixture::pages_of_widths({10, 20}));
    EXPECT_EQ(page_label(none.get(), 0), u"<none>");
    // Pages before the first range get their decimal number.
    Doc late(fixture::one_page("", "", {"<< /Nums [3 << /S /D >>] >>"}, "/PageLabels 5 0 R"));
    EXPECT_EQ(page_label(late.get(), 0), u"1");
}

TEST(DocumentInfo, Signatures) {
    std::string bytes = fixture::one_page(
        "/Annots [6 0 R 7 0 R]", "",
        {
            "<< /Fields [6 0 R 8 0 R 9 0 R] >>",
            "<< /FT /Sig /T (signed) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /V 10 0 R >>",
            "<< /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /Parent 8 0 R >>",
            "<< /FT /Sig /T (empty) /Kids [7 0 R] >>",
            "<< /T (group) /FT /Sig /Kids [11 0 R 9 0 R] >>",  // inherits /FT; loops on itself
            "<< /Type /Sig /Contents <0102030405> >>",
            "<< /T (child) /Parent 9 0 R >>",
        },
        "/AcroForm 5 0 R");
    Doc doc(bytes);
    ASSERT_TRUE(doc);
    ASSERT_EQ(FPDF_GetSignatureCount(doc.get()), 3);
    FPDF_SIGNATURE first = FPDF_GetSignatureObject(doc.get(), 0);
    ASSERT_NE(first, nullptr);
    unsigned char buf[8] = {};
    EXPECT_EQ(FPDFSignatureObj_GetContents(first, nullptr, 0), 5u);
    EXPECT_EQ(FPDFSignatureObj_GetContents(first, buf, sizeof buf), 5u);
    EXPECT_EQ(buf[4], 5);
    EXPECT_EQ(FPDFSignatureObj_GetContents(FPDF_GetSignatureObject(doc.get(), 1), buf, sizeof buf), 0u);
    EXPECT_NE(FPDF_GetSignatureObject(doc.get(), 2), nullptr);
    EXPECT_EQ(FPDF_GetSignatureObject(doc.get(), 3), nullptr);
    EXPECT_EQ(FPDFSignatureObj_GetContents(nullptr, buf, sizeof buf), 0u);
}

// The program serialises its calls; calls made without its lock are not
// supported but must stay memory-safe.
TEST(DocumentLoad, ConcurrentCallsStaySafe) {
    std::string bytes = fixture::one_page("/MediaBox [0 0 64 64]", "1 0 0 rg 0 0 32 32 re f");
    std::vector<std::thread> threads;
    std::vector<int> red(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
                FPDF_PAGE page = FPDF_LoadPage(doc, 0);
                FPDF_BITMAP bmp = FPDFBitmap_Create(64, 64, 1);
                FPDF_RenderPageBitmap(bmp, page, 0, 0, 64, 64, 0, 0);
                FPDF_CloseDocument(doc);  // before the page: deferred
                FPDF_ClosePage(page);
                red[t] += static_cast<unsigned char *>(FPDFBitmap_GetBuffer(bmp))[63 * 256 + 2] == 255;
                FPDFBitmap_Destroy(bmp);
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(red, (std::vector<int>{10, 10, 10, 10}));
}

}  // namespace
