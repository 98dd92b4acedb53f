#include "core/save/full_rewrite.h"

#include <gtest/gtest.h>

#include "save_bytes.h"
#include "velto/log_capture.h"

using namespace core;
using save_test::stream;

namespace {

const std::string kPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
    "<xmp:ModifyDate>2020-01-01T00:00:00Z</xmp:ModifyDate></rdf:Description></rdf:RDF></x:xmpmeta>" +
    std::string(100, ' ') + "<?xpacket end=\"w\"?>";

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// With `filtered` the packet is stored through a filter.
std::string dated_pdf(bool filtered = false) {
    const std::string metadata =
        filtered ? stream("/Type/Metadata/Subtype/XML/Filter/ASCIIHexDecode", hex(kPacket))
                 : stream("/Type/Metadata/Subtype/XML", kPacket);
    return fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R/Metadata 4 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>", metadata,
         "<</Title(t)/ModDate(D:20000101000000Z)>>"},
        "/Info 5 0 R");
}

PdfDate date_2024() {
    PdfDate date;
    date.year = 2024;
    date.month = 1;
    date.day = 31;
    date.hour = 23;
    date.minute = 59;
    date.second = 59;
    date.offset_minutes = 0;
    return date;
}

std::string shown(const std::string& bytes, const std::string& what, const std::string& password = "") {
    const auto dir = fixture::temp_dir();
    fixture::write_file(dir / "s.pdf", bytes);
    const std::string pw = password.empty() ? "" : " --password=" + password;
    const std::string command = "qpdf" + pw + " --show-object=" + what + " --filtered-stream-data '" +
                                (dir / "s.pdf").string() + "' > '" + (dir / "o.txt").string() +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return fixture::read_file(dir / "o.txt");
}

}  // namespace

TEST(ModificationDates, AppendedSectionHoldsInfoAndPacket) {
    const std::string pdf = dated_pdf();
    const Bytes out = write_modification_dates(pdf, std::nullopt, date_2024());
    ASSERT_TRUE(out.starts_with(pdf));
    const std::string section = out.substr(pdf.size());
    EXPECT_NE(section.find("4 0 obj"), std::string::npos);
    EXPECT_NE(section.find("5 0 obj"), std::string::npos);
    EXPECT_NE(section.find("2024-01-31T23:59:59Z"), std::string::npos);
    EXPECT_TRUE(save_test::qpdf_checks(out));
    if (fixture::have_tool("qpdf")) {
        EXPECT_NE(shown(out, "5").find("D:20240131235959Z"), std::string::npos);
    }

    // Nothing to date: the bytes stay, no section.
    const std::string bare =
        fixture::make_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                           "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>", "<</Title(t)>>"},
                          "/Info 4 0 R");
    EXPECT_EQ(write_modification_dates(bare, std::nullopt, date_2024()), bare);
}

TEST(ModificationDates, FilteredPacketOrEncryptionRewritesTheFile) {
    const std::string filtered = dated_pdf(true);
    const Bytes out = write_modification_dates(filtered, std::nullopt, date_2024());
    EXPECT_FALSE(out.starts_with(filtered));
    EXPECT_TRUE(save_test::qpdf_checks(out));
    EXPECT_NE(out.find("2024-01-31T23:59:59Z"), std::string::npos);  // stored uncompressed now

    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    auto locked = fixture::qpdf(dated_pdf(), "--encrypt user owner 256 --");
    ASSERT_TRUE(locked);
    ASSERT_FALSE(read_revision_properties(*locked));
    const Bytes rewritten = write_modification_dates(*locked, std::string("user"), date_2024());
    EXPECT_NE(rewritten, *locked);
    EXPECT_TRUE(save_test::qpdf_checks(rewritten, "user"));
    EXPECT_NE(shown(rewritten, "trailer", "user").find("/Encrypt"), std::string::npos);

    // Without the password the rewrite cannot load the file: a warning, the bytes kept.
    velto::log::CaptureSink capture;
    EXPECT_EQ(write_modification_dates(*locked, std::nullopt, date_2024()), *locked);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::metadata",
                                 "date de modification non écrite"));
}

TEST(LayerRestore, NotAvailableYetKeepsTheBytesWithAWarning) {
    velto::log::CaptureSink capture;
    const std::string pdf = dated_pdf();
    EXPECT_EQ(restore_layer_visibility(pdf, std::nullopt, {LayerState{{7, 0}, false}}), pdf);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::advanced::layers",
                                 "visibilité des calques non rétablie"));
}
