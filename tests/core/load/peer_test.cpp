// The opening and saving road checked from outside through engine_probe,
// on files made by Ghostscript and qpdf.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kProbe = std::string(VELTO_BINARY_DIR) + "/tools/engine_probe";

struct ProbeRun {
    int status = -1;
    std::string out;
};

ProbeRun probe(const std::string& args) {
    const std::string command = "PDFIUM_DYNAMIC_LIB_PATH='" + std::string(VELTO_BINARY_DIR) + "/bin' " +
                                kProbe + " " + args + " 2>&1";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kProbe)) GTEST_SKIP() << "engine_probe not built";
        if (!fs::exists(fs::path(VELTO_BINARY_DIR) / "bin" / "libpdfium.so"))
            GTEST_SKIP() << "no libpdfium.so";
        dir_ = fixture::temp_dir();
    }
    // Five pages written by Ghostscript.
    fs::path ghostscript_pdf() {
        if (!fixture::have_tool("gs")) return {};
        const fs::path out = dir_ / "gs.pdf";
        const std::string command =
            "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + q(out) +
            " -c '/Helvetica findfont 20 scalefont setfont 1 1 5 {pop 72 720 moveto (Page) "
            "show showpage} for' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
        return out;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(Probe, OpensAndRecognisesWhatIsNotAPdf) {
    const fs::path pdf = dir_ / "plain.pdf";
    fixture::write_file(pdf, fixture::simple_pdf(3));
    ProbeRun run = probe("open " + q(pdf));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("pages: 3\noutcome: ok"), std::string::npos) << run.out;

    struct Case {
        std::string bytes;
        std::string kind;
    };
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "kind: NotPdf(Image)"},
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF", "kind: NotPdf(Image)"},
        {"Bonjour, ceci est un texte.\n", "kind: NotPdf(Text)"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / "given.pdf";
        fixture::write_file(file, c.bytes);
        run = probe("open " + q(file));
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.kind), std::string::npos) << run.out;
    }
}

TEST_F(Probe, TruncatedFileReportsItsCompletePages) {
    const fs::path whole = ghostscript_pdf();
    if (whole.empty()) GTEST_SKIP() << "Ghostscript not available";
    const std::string bytes = fixture::read_file(whole);
    // Ghostscript writes the page objects after their contents and the page
    // tree after the pages: cut just before the last page object.
    const std::size_t last_page = bytes.rfind("<</Type/Page/");
    ASSERT_NE(last_page, std::string::npos);
    const fs::path cut = dir_ / "cut.pdf";
    fixture::write_file(cut, bytes.substr(0, bytes.rfind('\n', bytes.rfind(" 0 obj", last_page)) + 1));
    ProbeRun run = probe("open " + q(cut));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("kind: Truncated { pages: 4 }"), std::string::npos) << run.out;
}

TEST_F(Probe, IncrementalSaveKeepsTheOriginalAsPrefix) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const fs::path in = dir_ / "in.pdf";
    const std::string original = fixture::simple_pdf(3);
    fixture::write_file(in, original);
    const fs::path out = dir_ / "out.pdf";
    ProbeRun run =
        probe("save " + q(in) + " " + q(out) + " --incremental --rotate 2 90 --set-info Title 'Été'");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string saved = fixture::read_file(out);
    EXPECT_TRUE(saved.starts_with(original));
    EXPECT_GT(saved.size(), original.size());
    EXPECT_EQ(std::system(("qpdf --check " + q(out) + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::system(("qpdf --show-object=4 " + q(out) + " | grep -q '/Rotate 90'").c_str()), 0);
    EXPECT_EQ(std::system(("qpdf --show-object=trailer " + q(out) + " | grep -q '/Info'").c_str()), 0);

    // Nothing changed: the file is written back as it was.
    run = probe("save " + q(in) + " " + q(out) + " --incremental");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(fixture::read_file(out), original);
}

TEST_F(Probe, FullSaveOfEncryptedFileKeepsItsPassword) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    auto locked = fixture::qpdf(fixture::simple_pdf(2), "--encrypt user owner 256 --");
    ASSERT_TRUE(locked);
    const fs::path in = dir_ / "locked.pdf";
    fixture::write_file(in, *locked);
    for (const char* extra : {"", " --set-info Author Zoë"}) {
        const fs::path out = dir_ / "saved.pdf";
        ProbeRun run =
            probe("save " + q(in) + " " + q(out) + " --full --password user --rotate 1 180" + extra);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(std::system(("qpdf --check --password=user " + q(out) + " >/dev/null 2>&1").c_str()), 0)
            << extra;
        EXPECT_EQ(
            std::system(("qpdf --show-encryption --password=user " + q(out) + " | grep -q 'R = 6'").c_str()),
            0);
        EXPECT_NE(std::system(("qpdf --check " + q(out) + " >/dev/null 2>&1").c_str()),
                  0);  // needs the password
        run = probe("open " + q(out));
        EXPECT_NE(run.out.find("kind: PasswordRequired"), std::string::npos) << run.out;
    }
}

TEST_F(Probe, ExportedImagesCarryTheirResolution) {
    const fs::path in = dir_ / "in.pdf";
    fixture::write_file(in, fixture::simple_pdf(3));
    ProbeRun run =
        probe("export-images " + q(in) + " " + q(dir_ / "page") + " --dpi 150 --format png --pages 2-3");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(fs::exists(dir_ / "page-1.png"));
    const std::string png = fixture::read_file(dir_ / "page-2.png");
    const std::size_t phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    // 150 dpi = 5906 pixels per metre (rounded).
    const auto u32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) |
               (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_NEAR(u32(phys + 4), 5906, 1);
    EXPECT_EQ(png[phys + 12], 1);  // unit: metre

    run = probe("export-images " + q(in) + " " + q(dir_ / "j") + " --dpi 72 --format jpeg --quality 80");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string jpeg = fixture::read_file(dir_ / "j-1.jpg");
    ASSERT_GT(jpeg.size(), 18u);
    EXPECT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(jpeg[13], 1);  // density in dots per inch
    EXPECT_EQ(jpeg[15], 72);

    run = probe("export-images " + q(in) + " " + q(dir_ / "x") + " --dpi 72 --format png --pages 4");
    EXPECT_EQ(run.status, 2) << run.out;
}

TEST_F(Probe, SaveNeedsItsModeAndTextReadsGhostscriptLines) {
    const fs::path in = dir_ / "in.pdf";
    fixture::write_file(in, fixture::simple_pdf(1));
    EXPECT_EQ(probe("save " + q(in) + " " + q(dir_ / "o.pdf")).status,
              2);  // neither --full nor --incremental

    if (!fixture::have_tool("gs")) GTEST_SKIP() << "gs not installed";
    const fs::path text = dir_ / "text.pdf";
    const std::string gs = "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + q(text) +
                           " -c '/Helvetica findfont 24 scalefont setfont 72 700 moveto (Bonjour le monde) show "
                           "72 650 moveto (Seconde ligne) show showpage' >/dev/null 2>&1";
    ASSERT_EQ(std::system(gs.c_str()), 0);
    ProbeRun run = probe("text " + q(text) + " 1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Bonjour le monde\nSeconde ligne\n"), std::string::npos) << run.out;
    EXPECT_EQ(probe("text " + q(text) + " 2").status, 1);
}

TEST_F(Probe, SignatureOfAnotherToolSurvivesAnIncrementalSave) {
    for (const char* tool : {"pdfsig", "certutil", "pk12util", "openssl"}) {
        if (!fixture::have_tool(tool)) GTEST_SKIP() << tool << " not installed";
    }
    // A throw-away certificate in an NSS store, then poppler signs the file.
    const fs::path nss = dir_ / "nss";
    fs::create_directories(nss);
    const std::string d = " -d sql:" + q(nss);
    const std::string setup =
        "certutil -N --empty-password" + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
        q(dir_ / "k.pem") + " -out " + q(dir_ / "c.pem") +
        " -days 30 -subj /CN=Velto && openssl pkcs12 -export -inkey " + q(dir_ / "k.pem") + " -in " +
        q(dir_ / "c.pem") + " -name velto -out " + q(dir_ / "c.p12") + " -passout pass: && pk12util -i " +
        q(dir_ / "c.p12") + " -W ''" + d + " && certutil -M -n velto -t CT,C,C" + d;
    if (std::system(("(" + setup + ") >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no NSS test store";
    const fs::path in = dir_ / "in.pdf";
    fixture::write_file(in, fixture::simple_pdf(2));
    const fs::path signed_pdf = dir_ / "signed.pdf";
    ASSERT_EQ(std::system(("pdfsig -add-signature -nssdir sql:" + q(nss) + " -nick velto " + q(in) + " " +
                           q(signed_pdf) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    ProbeRun run = probe("open " + q(signed_pdf));
    EXPECT_NE(run.out.find("signed: 1"), std::string::npos) << run.out;

    const fs::path out = dir_ / "out.pdf";
    run = probe("save " + q(signed_pdf) + " " + q(out) + " --incremental --rotate 2 90");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fixture::read_file(out).starts_with(fixture::read_file(signed_pdf)));
    const std::string verify =
        "pdfsig -nssdir sql:" + q(nss) + " " + q(out) + " 2>&1 | grep -q 'Signature is Valid'";
    EXPECT_EQ(std::system(verify.c_str()), 0);
}
