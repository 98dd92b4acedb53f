#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/kestrum_io.h"
#include "core/lib.h"
#include "kestrum/page_tree.h"
#include "pdf_fixture.h"
#include "velto/log_capture.h"

using namespace core;

namespace {

std::string structure_text(const EngineError& e) {
    const auto* s = e.as<EngineError::Structure>();
    return s ? s->text : debug_string(e);
}

std::size_t page_count(const LoadedObjectModel& m) {
    return kestrum::pdf_page_map(m.document).size();
}

}  // namespace

TEST(ObjectModelLoad, PlainFileIgnoresAnyPassword) {
    const std::string pdf = fixture::simple_pdf(2);
    for (const std::optional<std::string>& password :
         {std::optional<std::string>(), std::optional<std::string>("x")}) {
        auto loaded = load_pdf_object_model(pdf, password);
        ASSERT_TRUE(loaded) << structure_text(loaded.error());
        EXPECT_FALSE(loaded->encryption);
        EXPECT_EQ(page_count(*loaded), 2u);
    }
}

TEST(ObjectModelLoad, FileThatParsesOnlyWithRebuiltHeaderAndTrailer) {
    // No header and no trailer at all.
    const std::string bare =
        "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count "
        "1>>\nendobj\n"
        "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>\nendobj\n";
    auto loaded = load_pdf_object_model(bare, std::nullopt);
    ASSERT_TRUE(loaded) << structure_text(loaded.error());
    EXPECT_EQ(page_count(*loaded), 1u);

    auto refused = load_pdf_object_model("not a pdf at all", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(structure_text(refused.error()).starts_with("lecture : ")) << structure_text(refused.error());
}

TEST(ObjectModelLoad, PagesRootWithoutKidsIsTheOnlyPage) {
    velto::log::CaptureSink capture;
    const std::string pdf =
        fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Page/MediaBox[0 0 50 50]>>"});
    auto loaded = load_pdf_object_model(pdf, std::nullopt);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(page_count(*loaded), 1u);
    EXPECT_TRUE(
        capture.contains(velto::log::Level::Warn, "zezividi_core::kestrum_io",
                         "racine de l'arbre des pages sans /Kids : lue comme l'unique page, comme PDFium"));

    // A direct /Pages dictionary is left as it is, and nothing is logged.
    velto::log::CaptureSink quiet;
    auto direct = load_pdf_object_model(fixture::make_pdf({"<</Type/Catalog/Pages<</Type/Pages/Count 0>>>>"}),
                                        std::nullopt);
    ASSERT_TRUE(direct);
    EXPECT_FALSE(quiet.contains(velto::log::Level::Warn, "zezividi_core::kestrum_io", "racine"));
}

TEST(ObjectModelLoad, PasswordFiller) {
    const std::string filler(
        "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
        "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
        32);
    EXPECT_EQ(strip_password_filler(filler), "");
    EXPECT_EQ(strip_password_filler("user" + filler.substr(0, 28)), "user");
    EXPECT_EQ(strip_password_filler("\xE9t\xE9" + filler.substr(0, 29)),
              "\xC3\xA9t\xC3\xA9");  // Latin-1 read
    const std::string full(32, 'a');
    EXPECT_EQ(strip_password_filler(full), full);  // 32 bytes of password, no filler
    EXPECT_EQ(strip_password_filler(std::string(40, 'a')), std::nullopt);
}

TEST(ObjectModelLoad, Rc4KnownAnswer) {
    EXPECT_EQ(rc4_transform("Key", "Plaintext"), "\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3");
    EXPECT_EQ(rc4_transform("Key", rc4_transform("Key", "round trip")), "round trip");
    EXPECT_EQ(rc4_transform("", "data"), "");
}

TEST(ObjectModelLoad, VersionNumbersForSaving) {
    EXPECT_EQ(pdfium_version_number("1.4"), 14);
    EXPECT_EQ(pdfium_version_number("2.0"), 20);
    EXPECT_EQ(pdfium_version_number("18"), 18);
    EXPECT_EQ(pdfium_version_number("latest"), 17);
}

class EncryptedLoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    }
    static std::string encrypted(const std::string& user, const std::string& owner, const std::string& bits,
                                 const std::string& extra = "") {
        auto out = fixture::qpdf(fixture::simple_pdf(3), "--allow-weak-crypto --encrypt '" + user + "' '" +
                                                             owner + "' " + bits + " " + extra + " --");
        EXPECT_TRUE(out);
        return out.value_or("");
    }
};

TEST_F(EncryptedLoad, EmptyUserPasswordDecryptsWithoutPassword) {
    auto loaded = load_pdf_object_model(encrypted("", "owner", "128", "--use-aes=y"), std::nullopt);
    ASSERT_TRUE(loaded) << structure_text(loaded.error());
    ASSERT_TRUE(loaded->encryption);
    EXPECT_FALSE(loaded->document.trailer.contains("Encrypt"));
    EXPECT_EQ(page_count(*loaded), 3u);
}

TEST_F(EncryptedLoad, UserAndOwnerPasswordsOfRevision3) {
    const std::string pdf = encrypted("user", "owner", "128", "--use-aes=n");
    auto none = load_pdf_object_model(pdf, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(structure_text(none.error()), "document chiffré sans mot de passe utilisable");

    auto as_user = load_pdf_object_model(pdf, "user");
    ASSERT_TRUE(as_user) << structure_text(as_user.error());
    auto as_owner = load_pdf_object_model(pdf, "owner");
    ASSERT_TRUE(as_owner) << structure_text(as_owner.error());
    ASSERT_TRUE(as_user->encryption && as_owner->encryption);
    EXPECT_EQ(as_owner->encryption->key, as_user->encryption->key);
    EXPECT_EQ(as_owner->encryption->r, 3);
    EXPECT_EQ(page_count(*as_owner), 3u);

    auto wrong = load_pdf_object_model(pdf, "neither");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(structure_text(wrong.error()), "mot de passe propriétaire non pris en charge");
}

TEST_F(EncryptedLoad, OwnerPasswordTriedInLatin1AfterUtf8) {
    // qpdf stores the owner password é as its one Latin-1 byte.
    const std::string pdf = encrypted("user", "\xC3\xA9", "128", "--use-aes=n");
    auto as_owner = load_pdf_object_model(pdf, "\xC3\xA9");
    ASSERT_TRUE(as_owner) << structure_text(as_owner.error());
    auto as_user = load_pdf_object_model(pdf, "user");
    ASSERT_TRUE(as_user);
    EXPECT_EQ(as_owner->encryption->key, as_user->encryption->key);
    // Outside Latin-1 there is only the UTF-8 candidate.
    EXPECT_FALSE(load_pdf_object_model(pdf, "\xE2\x82\xAC"));
}

TEST_F(EncryptedLoad, Revision6OpensWithUserPassword) {
    const std::string pdf = encrypted("geheim", "owner", "256");
    auto loaded = load_pdf_object_model(pdf, "geheim");
    ASSERT_TRUE(loaded) << structure_text(loaded.error());
    ASSERT_TRUE(loaded->encryption);
    EXPECT_EQ(loaded->encryption->r, 6);
    auto wrong = load_pdf_object_model(pdf, "other");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(structure_text(wrong.error()).starts_with("déchiffrement")) << structure_text(wrong.error());
}

namespace {

class LiveSave : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (std::filesystem::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) functions_ = library->functions;
    }
    void SetUp() override {
        if (!functions_) GTEST_SKIP() << "libpdfium.so not available";
    }
    static inline const PdfiumFunctions* functions_ = nullptr;
};

}  // namespace

TEST_F(LiveSave, SavedHeaderKeepsTheDocumentVersion) {
    for (const char* version : {"1.4", "2.0"}) {
        const std::string pdf =
            fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                               "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>"},
                              "", version);
        PdfiumLock lock;
        FPDF_DOCUMENT doc = functions_->FPDF_LoadMemDocument64(pdf.data(), pdf.size(), nullptr);
        ASSERT_NE(doc, nullptr);
        auto saved = pdfium_save_to_bytes(*functions_, doc);
        functions_->FPDF_CloseDocument(doc);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->starts_with(std::string("%PDF-") + version)) << saved->substr(0, 8);
        auto reloaded = load_pdf_object_model(*saved, std::nullopt);
        ASSERT_TRUE(reloaded);
        EXPECT_EQ(page_count(*reloaded), 1u);
    }
}
