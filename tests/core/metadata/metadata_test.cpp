#include "core/metadata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../load/pdf_fixture.h"
#include "kestrum/filters.h"
#include "kestrum/reader.h"
#include "kestrum/writer.h"
#include "velto/log_capture.h"

namespace {

using kestrum::PdfObjectDocument;

const core::PdfDate kDate{2025, 6, 1, 10, 0, 0, 60};

std::string xmp_packet(std::size_t padding) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:MetadataDate=\"2020-01-01T00:00:00Z\">"
           "<xmp:ModifyDate>2020-01-01T00:00:00Z</xmp:ModifyDate></rdf:Description></rdf:RDF></x:xmpmeta>\n" +
           std::string(padding, ' ') + "\n<?xpacket end=\"w\"?>";
}

// Catalog 1, pages 2, page 3, metadata stream 4, info 5.
std::string pdf_with(const std::string& packet, const std::string& info, const std::string& trailer_extra) {
    return fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R/Metadata 4 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
         "<</Type/Metadata/Subtype/XML/Length " + std::to_string(packet.size()) + ">>\nstream\n" + packet +
             "\nendstream",
         info},
        trailer_extra);
}

PdfObjectDocument parse(const std::string& bytes) {
    auto doc = kestrum::parse_pdf_file(kestrum::new_pdf_reader(bytes));
    EXPECT_TRUE(doc);
    return doc ? std::move(*doc) : kestrum::new_pdf_object_document();
}

const kestrum::PdfStream& metadata_stream(const PdfObjectDocument& doc) {
    return *doc.objects.at({4, 0}).if_stream();
}

std::string info_mod_date(const kestrum::PdfDictionary& info) {
    const auto* value = info.find("ModDate");
    return value && value->if_string() ? value->if_string()->bytes : "<none>";
}

TEST(DocumentDates, InfoAndPacketUpdatedInPlace) {
    PdfObjectDocument doc =
        parse(pdf_with(xmp_packet(500), "<</Title(T)/ModDate(D:2020)/Producer(P)>>", "/Info 5 0 R"));
    core::apply_document_dates(doc, kDate);

    const auto& info = *doc.objects.at({5, 0}).if_dictionary();
    EXPECT_EQ(info_mod_date(info), "D:20250601100000+01'00'");
    EXPECT_EQ(info.key_index("ModDate"), 1u);

    const std::string packet = metadata_stream(doc).content;
    EXPECT_EQ(packet.size(), xmp_packet(500).size());
    EXPECT_NE(packet.find("xmp:MetadataDate=\"2025-06-01T10:00:00+01:00\""), std::string::npos);
    EXPECT_NE(packet.find("<xmp:ModifyDate>2025-06-01T10:00:00+01:00</xmp:ModifyDate>"), std::string::npos);

    // The written file passes qpdf, and the packet is still XML to libxml2.
    std::string out;
    ASSERT_TRUE(kestrum::write_pdf_document(doc, out));
    const auto dir = fixture::temp_dir();
    fixture::write_file(dir / "out.pdf", out);
    fixture::write_file(dir / "packet.xml", packet);
    if (fixture::have_tool("qpdf")) {
        EXPECT_EQ(std::system(("qpdf --check '" + (dir / "out.pdf").string() + "' >/dev/null 2>&1").c_str()),
                  0);
    }
    if (fixture::have_tool("xmllint")) {
        EXPECT_EQ(
            std::system(
                ("xmllint --noout --nonet '" + (dir / "packet.xml").string() + "' 2>/dev/null").c_str()),
            0);
    }
}

TEST(DocumentDates, NothingAddedWhereNothingWas) {
    // Info without /ModDate, written in the trailer itself; metadata
    // without dates.
    const std::string plain =
        "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
    PdfObjectDocument doc = parse(pdf_with(plain, "<<>>", "/Info<</Title(T)>>"));
    core::apply_document_dates(doc, kDate);
    EXPECT_FALSE(doc.trailer.find("Info")->if_dictionary()->contains("ModDate"));
    EXPECT_EQ(metadata_stream(doc).content, plain);

    // A direct Info dictionary with /ModDate is updated where it stands.
    doc = parse(pdf_with(plain, "<<>>", "/Info<</ModDate(D:2020)>>"));
    core::apply_document_dates(doc, kDate);
    EXPECT_EQ(info_mod_date(*doc.trailer.find("Info")->if_dictionary()), "D:20250601100000+01'00'");
}

TEST(DocumentDates, CompressedPacketStoredPlainOnlyWhenChanged) {
    for (bool dated : {true, false}) {
        const std::string packet =
            dated ? xmp_packet(0)
                  : "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
        PdfObjectDocument doc = parse(pdf_with(packet + std::string(200, ' '), "<<>>", ""));
        auto& stream = *doc.objects.at({4, 0}).if_stream();
        ASSERT_TRUE(kestrum::compress_pdf_stream(stream));
        ASSERT_TRUE(stream.dictionary.contains("Filter"));
        const std::string compressed = stream.content;

        core::apply_document_dates(doc, kDate);
        const auto& after = metadata_stream(doc);
        if (dated) {
            EXPECT_FALSE(after.dictionary.contains("Filter"));
            EXPECT_NE(after.content.find("2025-06-01T10:00:00+01:00"), std::string::npos);
            EXPECT_EQ(*after.dictionary.find("Length")->if_integer(),
                      static_cast<std::int64_t>(after.content.size()));
        } else {
            EXPECT_TRUE(after.dictionary.contains("Filter"));
            EXPECT_EQ(after.content, compressed);
        }
    }
}

TEST(DocumentDates, UnreadablePacketLoggedAndLeftAlone) {
    velto::log::CaptureSink capture;
    // Malformed XML: the reader's error is in the warning; /ModDate is still written.
    const std::string bad = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a></b></x:xmpmeta>";
    PdfObjectDocument doc = parse(pdf_with(bad, "<</ModDate(D:2020)>>", "/Info 5 0 R"));
    core::apply_document_dates(doc, kDate);
    EXPECT_EQ(metadata_stream(doc).content, bad);
    EXPECT_EQ(info_mod_date(*doc.objects.at({5, 0}).if_dictionary()), "D:20250601100000+01'00'");
    EXPECT_TRUE(
        capture.contains(velto::log::Level::Warn, "zezividi_core::metadata",
                         "paquet XMP illisible (ligne 1, octet 39 : balise fermante </b> inattendue"));

    // Not UTF-8, and a stream that decodes past the limit.
    capture.clear();
    doc = parse(pdf_with("<a>\xFF</a>", "<<>>", ""));
    core::apply_document_dates(doc, kDate);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::metadata",
                                 "paquet XMP illisible : dates XMP non mises à jour"));

    capture.clear();
    doc = parse(pdf_with("x", "<<>>", ""));
    auto& stream = *doc.objects.at({4, 0}).if_stream();
    kestrum::pdf_stream_set_content(stream, std::string(core::kXmpPacketDecodeLimit + 1, ' '));
    ASSERT_TRUE(kestrum::compress_pdf_stream(stream));
    const std::string compressed = stream.content;
    core::apply_document_dates(doc, kDate);
    EXPECT_EQ(metadata_stream(doc).content, compressed);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_core::metadata",
                                 "paquet XMP illisible : dates XMP non mises à jour"));
}

}  // namespace
