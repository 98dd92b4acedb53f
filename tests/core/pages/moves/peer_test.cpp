// Page operations on a file written by Ghostscript, checked by qpdf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "../pages_fixture.h"
#include "core/kestrum_io.h"
#include "core/pages/page_delete.h"
#include "core/pages/page_moves.h"

using namespace core;

namespace {

class PeerFile : public pages_test::LiveDocument {};

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/velto-ig-peer-" + std::to_string(getpid()) + "-" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The output of a command, or nothing when it fails.
std::optional<std::string> run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

}  // namespace

TEST_F(PeerFile, GhostscriptPagesMovedAddedAndRemoved) {
    const std::string made = temp_path("gs.pdf");
    // Five pages, each a different width.
    const std::string program =
        "1 1 5 { 100 add /w exch def << /PageSize [w 200] >> setpagedevice showpage } for";
    if (!run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + made + "' -c '" + program + "'")) {
        GTEST_SKIP() << "Ghostscript cannot write the fixture";
    }
    auto doc = open(read_file(made));
    std::remove(made.c_str());
    ASSERT_TRUE(doc);
    ASSERT_EQ(widths(*doc), (std::vector<int>{101, 102, 103, 104, 105}));

    ASSERT_TRUE(move_pages(*doc, {4}, 0));
    ASSERT_TRUE(insert_blank_page(*doc, 2, 300, 400));
    ASSERT_TRUE(delete_pages(*doc, {1, 5}));
    EXPECT_EQ(widths(*doc), (std::vector<int>{105, 300, 102, 103}));

    std::string bytes;
    {
        PdfiumLock lock;
        auto saved = pdfium_save_to_bytes(doc->live->functions(), doc->live->document());
        ASSERT_TRUE(saved);
        bytes = std::move(*saved);
    }
    const std::string out = temp_path("out.pdf");
    std::ofstream(out, std::ios::binary) << bytes;
    const auto pages = run("qpdf --show-npages '" + out + "'");
    const auto checked = run("qpdf --check '" + out + "' 2>&1");
    std::remove(out.c_str());
    ASSERT_TRUE(pages);
    EXPECT_EQ(*pages, "4\n");
    EXPECT_TRUE(checked.has_value());
}
