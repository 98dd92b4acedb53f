// The kestrum_probe tool: exit statuses, the report lines, and files it
// writes checked by qpdf.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

using namespace kestrum_test;

namespace {

const std::string kProbe = std::string(VELTO_BINARY_DIR) + "/tools/kestrum_probe";

struct ProbeRun {
    int status;
    std::string out;
};

ProbeRun probe(const std::string& args) {
    const std::string command = kProbe + " " + args + " 2>/dev/null; echo \"exit=$?\"";
    std::string out = command_output(command);
    const std::size_t at = out.rfind("exit=");
    return ProbeRun{std::stoi(out.substr(at + 5)), out.substr(0, at)};
}

}  // namespace

TEST(Probe, InfoAndExitStatuses) {
    if (!std::filesystem::exists(kProbe)) GTEST_SKIP() << "kestrum_probe not built";
    TempDir dir;
    write_file(dir.file("a.pdf"), make_pdf(2));
    write_file(dir.file("junk.pdf"), "not a pdf");
    ProbeRun info = probe("info " + dir.file("a.pdf"));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("status: ok\n"), std::string::npos);
    EXPECT_NE(info.out.find("pages: 2\n"), std::string::npos);
    EXPECT_NE(info.out.find("xref: table\n"), std::string::npos);
    EXPECT_NE(info.out.find("encryption: no\n"), std::string::npos);
    EXPECT_EQ(probe("info " + dir.file("junk.pdf")).status, 1);
    EXPECT_EQ(probe("content " + dir.file("a.pdf") + " 2").out, page_content(2));
    EXPECT_EQ(probe("content " + dir.file("a.pdf") + " 3").status, 1);
    EXPECT_EQ(probe("frobnicate " + dir.file("a.pdf")).status, 1);

    if (!have_tool("qpdf")) return;
    run_command("qpdf --encrypt u o 256 -- " + dir.file("a.pdf") + " " + dir.file("e.pdf"));
    ProbeRun locked = probe("info " + dir.file("e.pdf"));
    EXPECT_EQ(locked.status, 2);
    EXPECT_NE(locked.out.find("status: needs-password\n"), std::string::npos);
    EXPECT_NE(locked.out.find("encryption: V5 R6\n"), std::string::npos);
    EXPECT_EQ(probe("info " + dir.file("e.pdf") + " --password u").status, 0);
}

TEST(Probe, WrittenFilesPassQpdfCheck) {
    if (!std::filesystem::exists(kProbe)) GTEST_SKIP() << "kestrum_probe not built";
    KESTRUM_REQUIRE_TOOL("qpdf");
    TempDir dir;
    write_file(dir.file("a.pdf"), make_pdf(2));
    for (std::string options :
         {"", "--xref stream", "--compress", "--compact", "--encrypt aes256 --user u --owner o",
          "--encrypt aes128 --user u --owner o"}) {
        const std::string out = dir.file("out.pdf");
        ASSERT_EQ(probe("write " + dir.file("a.pdf") + " " + out + " " + options).status, 0) << options;
        EXPECT_EQ(run_command("qpdf --check --password=u " + out), 0) << options;
        EXPECT_EQ(command_output("qpdf --show-npages --password=u " + out), "2\n") << options;
    }
}
