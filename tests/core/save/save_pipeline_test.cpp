#include "core/save/save_pipeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/document/rotation.h"
#include "core/image_edit/purge.h"
#include "core/kestrum_io.h"
#include "core/lib.h"
#include "core/open_normalisation.h"
#include "save_bytes.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class Save : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PDFIUM_DYNAMIC_LIB_PATH", (fs::path(VELTO_BINARY_DIR) / "bin").c_str(), 1);
        if (auto library = load_pdfium()) library_ = *library;
    }
    void SetUp() override {
        if (!library_.functions) GTEST_SKIP() << "libpdfium.so not available";
        dir_ = fixture::temp_dir();
    }
    static SharedCoreDocument open(std::string bytes,
                                   const std::optional<std::string>& password = std::nullopt) {
        auto doc = normalize_document_on_open(library_, std::move(bytes), password);
        EXPECT_TRUE(doc) << debug_string(doc.error());
        return doc ? *doc : nullptr;
    }
    static SaveRequest incremental(const std::string& opened) {
        SaveRequest request;
        request.incremental_base = opened.size();
        return request;
    }
    // The files of the folder apart from the ones named.
    std::vector<std::string> leftovers(std::initializer_list<std::string> known) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }
    static inline PdfiumLibrary library_;
    fs::path dir_;
};

}  // namespace

TEST_F(Save, FullSaveWritesTheDateAndPassesQpdf) {
    const std::string pdf = fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>", "<</Title(t)/ModDate(D:20000101000000Z)>>"},
        "/Info 4 0 R");
    auto doc = open(pdf);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(rotate_document_pages(*doc, 0, 1));
    SaveRequest request;
    request.date = DateRequest{};
    const fs::path out = dir_ / "out.pdf";
    auto saved = save_document_to_path(*doc->live, request, out);
    ASSERT_TRUE(saved) << debug_string(saved.error());
    ASSERT_TRUE(*saved);
    EXPECT_EQ((*saved)->offset_minutes, std::optional<std::int16_t>(0));
    const std::string bytes = fixture::read_file(out);
    std::string hex;
    for (unsigned char c : format_pdf_date(**saved)) hex += fmt::format("{:02X}", c);
    EXPECT_NE(bytes.find(hex), std::string::npos);
    EXPECT_TRUE(save_test::qpdf_checks(bytes));
    EXPECT_EQ(leftovers({"out.pdf"}), std::vector<std::string>{});

    // Without a date request nothing is settled.
    auto plain = build_saved_bytes(*doc->live, SaveRequest{});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->date);
}

TEST_F(Save, IncrementalSaveKeepsTheOpenedBytes) {
    const std::string pdf = fixture::simple_pdf(3);
    auto doc = open(pdf);
    ASSERT_TRUE(doc);
    // Nothing changed: the file as it was opened.
    auto same = build_saved_bytes(*doc->live, incremental(pdf));
    ASSERT_TRUE(same) << debug_string(same.error());
    EXPECT_EQ(same->bytes, pdf);

    ASSERT_TRUE(rotate_document_pages(*doc, 1, 1));
    const fs::path out = dir_ / "out.pdf";
    ASSERT_TRUE(save_document_to_path(*doc->live, incremental(pdf), out));
    const std::string bytes = fixture::read_file(out);
    ASSERT_TRUE(bytes.starts_with(pdf));
    EXPECT_TRUE(save_test::qpdf_checks(bytes));
    if (fixture::have_tool("qpdf")) {
        EXPECT_EQ(run("qpdf --show-object=4 " + q(out) + " | grep -q '/Rotate 90'"), 0);
    }
}

// A linearized file names its first-page section last: the password-field
// step must still rebuild only what follows the opened bytes.
TEST_F(Save, LinearizedBaseWithAPasswordFieldKeepsItsBytes) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    auto base = fixture::qpdf(
        fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]>>>>",
                           "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                           "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[4 0 R]>>",
                           "<</Subtype/Widget/FT/Tx/Ff 8192/T(pw)/V(hunter2)/Rect[0 100 80 120]/P 3 0 R>>"}),
        "--linearize --object-streams=disable");
    ASSERT_TRUE(base);
    auto doc = open(*base);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(rotate_document_pages(*doc, 0, 1));
    const fs::path out = dir_ / "out.pdf";
    auto saved = save_document_to_path(*doc->live, incremental(*base), out);
    ASSERT_TRUE(saved) << debug_string(saved.error());
    const std::string bytes = fixture::read_file(out);
    ASSERT_TRUE(bytes.starts_with(*base));
    EXPECT_TRUE(save_test::qpdf_checks(bytes));
    EXPECT_EQ(bytes.substr(base->size()).find("hunter2"), std::string::npos);
    // The field's last revision has no value any more.
    EXPECT_NE(run("qpdf --json --json-key=acroform " + q(out) + " | grep -q hunter2"), 0);
}

TEST_F(Save, FullSavePurgesAReplacedImageNothingUses) {
    const std::string pdf = fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>",
         save_test::stream(
             "/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray",
             "\x7F")});
    auto model = load_pdf_object_model(pdf, std::nullopt);
    ASSERT_TRUE(model);
    const auto fingerprint = image_xobject_info(model->document, {4, 0});
    ASSERT_TRUE(fingerprint);
    auto doc = open(pdf);
    ASSERT_TRUE(doc);
    SaveRequest request;
    request.replaced_images = {ReplacedImage{{4, 0}, *fingerprint}};
    auto saved = build_saved_bytes(*doc->live, request);
    ASSERT_TRUE(saved) << debug_string(saved.error());
    auto reread = load_pdf_object_model(saved->bytes, std::nullopt);
    ASSERT_TRUE(reread);
    for (const auto& [id, object] : reread->document.objects) {
        const auto* stream = object.if_stream();
        EXPECT_FALSE(stream && stream->dictionary.find("Width")) << id.number;
    }
    EXPECT_TRUE(save_test::qpdf_checks(saved->bytes));
}

TEST_F(Save, SnapshotOfTheRecordSaves) {
    const std::string pdf = fixture::simple_pdf(2);
    auto doc = open(pdf);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(rotate_document_pages(*doc, 0, 1));
    const fs::path out = dir_ / "out.pdf";
    ASSERT_TRUE(save_document_to_path(snapshot_document_record(*doc), true, std::nullopt, out));
    EXPECT_TRUE(fixture::read_file(out).starts_with(pdf));

    // Another protection than the file's own cannot be applied yet: refused,
    // the target untouched.
    doc->modified = false;
    doc->protection.setting = 1;
    auto refused = save_document_to_path(snapshot_document_record(*doc), false, std::nullopt, out);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<EngineError::InvalidArgument>());
    EXPECT_TRUE(fixture::read_file(out).starts_with(pdf));
}

TEST_F(Save, ReadOnlyTargetIsRefusedEvenForRoot) {
    auto doc = open(fixture::simple_pdf(1));
    ASSERT_TRUE(doc);
    const fs::path out = dir_ / "locked.pdf";
    fixture::write_file(out, "old");
    fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto saved = save_document_to_path(*doc->live, SaveRequest{}, out);
    ASSERT_FALSE(saved);
    const auto* io = saved.error().as<EngineError::Io>();
    ASSERT_TRUE(io) << debug_string(saved.error());
    EXPECT_TRUE(io->source.read_only);
    EXPECT_EQ(io->path, out.string());
    EXPECT_NE(display(saved.error()).find("le fichier est en lecture seule"), std::string::npos);
    EXPECT_EQ(fixture::read_file(out), "old");
    EXPECT_EQ(leftovers({"locked.pdf"}), std::vector<std::string>{});
}

TEST_F(Save, LinkStaysALinkAndFailedWritesLeaveNothing) {
    auto doc = open(fixture::simple_pdf(1));
    ASSERT_TRUE(doc);
    const fs::path real = dir_ / "real.pdf";
    fixture::write_file(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir_ / "link.pdf";
    fs::create_symlink("real.pdf", link);
    ASSERT_TRUE(save_document_to_path(*doc->live, SaveRequest{}, link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fixture::read_file(real).starts_with("%PDF-"));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::path nowhere = dir_ / "missing" / "out.pdf";
    auto failed = save_document_to_path(*doc->live, SaveRequest{}, nowhere);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<EngineError::Io>());
    EXPECT_EQ(leftovers({"real.pdf", "link.pdf"}), std::vector<std::string>{});
}

TEST_F(Save, EncryptedFileKeepsItsPassword) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const std::string info = "<</Title(t)/ModDate(D:20000101000000Z)>>";
    auto locked = fixture::qpdf(
        fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                           "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>", info},
                          "/Info 4 0 R"),
        "--encrypt user owner 256 --");
    ASSERT_TRUE(locked);
    for (const bool incremental_save : {false, true}) {
        auto doc = open(*locked, std::string("user"));
        ASSERT_TRUE(doc);
        ASSERT_TRUE(rotate_document_pages(*doc, 0, 2));
        SaveRequest request = incremental_save ? incremental(*locked) : SaveRequest{};
        request.password = "user";
        request.date = DateRequest{std::string("user"), std::nullopt};
        const fs::path out = dir_ / "out.pdf";
        ASSERT_TRUE(save_document_to_path(*doc->live, request, out));
        if (incremental_save) {
            EXPECT_TRUE(fixture::read_file(out).starts_with(*locked));
        }
        EXPECT_EQ(run("qpdf --check --password=user " + q(out)), 0) << incremental_save;
        EXPECT_NE(run("qpdf --check " + q(out)), 0) << incremental_save;
        EXPECT_EQ(run("qpdf --password=user --show-object=trailer " + q(out) + " | grep -q /Encrypt"), 0);
        auto reread = load_pdf_object_model(fixture::read_file(out), std::string("user"));
        ASSERT_TRUE(reread);
        bool rotated = false;
        for (const auto& [id, object] : reread->document.objects) {
            const auto* dict = object.if_dictionary();
            const auto* rotate = dict ? dict->find("Rotate") : nullptr;
            rotated = rotated || (rotate && rotate->if_integer() && *rotate->if_integer() == 180);
        }
        EXPECT_TRUE(rotated) << incremental_save;
    }
}

TEST_F(Save, SignatureOfAnotherToolSurvivesAnIncrementalSave) {
    for (const char* tool : {"pdfsig", "certutil", "pk12util", "openssl"})
        if (!fixture::have_tool(tool)) GTEST_SKIP() << tool << " not installed";
    const fs::path nss = dir_ / "nss";
    fs::create_directories(nss);
    const std::string d = " -d sql:" + q(nss);
    const std::string setup =
        "certutil -N --empty-password" + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
        q(dir_ / "k.pem") + " -out " + q(dir_ / "c.pem") +
        " -days 30 -subj /CN=Velto && openssl pkcs12 -export -inkey " + q(dir_ / "k.pem") + " -in " +
        q(dir_ / "c.pem") + " -name velto -out " + q(dir_ / "c.p12") + " -passout pass: && pk12util -i " +
        q(dir_ / "c.p12") + " -W ''" + d + " && certutil -M -n velto -t CT,C,C" + d;
    if (run("(" + setup + ")") != 0) GTEST_SKIP() << "no NSS test store";
    const fs::path in = dir_ / "in.pdf";
    fixture::write_file(in, fixture::simple_pdf(2));
    const fs::path signed_pdf = dir_ / "signed.pdf";
    ASSERT_EQ(
        run("pdfsig -add-signature -nssdir sql:" + q(nss) + " -nick velto " + q(in) + " " + q(signed_pdf)),
        0);
    const std::string opened = fixture::read_file(signed_pdf);

    auto doc = open(opened);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(rotate_document_pages(*doc, 1, 1));
    SaveRequest request = incremental(opened);
    request.date = DateRequest{};
    const fs::path out = dir_ / "out.pdf";
    ASSERT_TRUE(save_document_to_path(*doc->live, request, out));
    EXPECT_TRUE(fixture::read_file(out).starts_with(opened));
    EXPECT_TRUE(save_test::qpdf_checks(fixture::read_file(out)));
    EXPECT_EQ(
        std::system(
            ("pdfsig -nssdir sql:" + q(nss) + " " + q(out) + " 2>&1 | grep -q 'Signature is Valid'").c_str()),
        0);
}

TEST(SaveDate, UnixSecondsToCivilUtc) {
    struct Case {
        std::int64_t seconds;
        std::uint16_t year;
        int month, day, hour, minute, second;
    };
    const Case cases[] = {
        {-5, 1970, 1, 1, 0, 0, 0},           {0, 1970, 1, 1, 0, 0, 0},
        {951782400, 2000, 2, 29, 0, 0, 0},   {1706745599, 2024, 1, 31, 23, 59, 59},
        {253402300800, 9999, 1, 1, 0, 0, 0},  // year 10000 held to 9999
        {INT64_MAX, 9999, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const PdfDate d = utc_pdf_date_from_unix_seconds(c.seconds);
        EXPECT_EQ(d.year, c.year) << c.seconds;
        if (c.year == 9999) continue;
        EXPECT_EQ(d.month, c.month) << c.seconds;
        EXPECT_EQ(d.day, c.day) << c.seconds;
        EXPECT_EQ(d.hour, c.hour) << c.seconds;
        EXPECT_EQ(d.minute, c.minute) << c.seconds;
        EXPECT_EQ(d.second, c.second) << c.seconds;
        EXPECT_EQ(d.offset_minutes, std::optional<std::int16_t>(0));
    }
    PdfDate fixed;
    fixed.year = 2001;
    EXPECT_EQ(settle_modification_date(DateRequest{std::nullopt, fixed}), fixed);
    EXPECT_FALSE(settle_modification_date(std::nullopt));
}
