#include "kestrum/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace kestrum {
namespace {

std::string serialise(const PdfObject& value) {
    ByteString out;
    BufferSink sink(out);
    EXPECT_TRUE(write_pdf_object(sink, value).has_value());
    return out;
}

std::string indirect(std::uint32_t number, const PdfObject& value) {
    ByteString out;
    CountingSink sink(out);
    PdfXrefTable written;
    EXPECT_TRUE(write_indirect_object(sink, number, 0, value, written).has_value());
    return out;
}

TEST(WriterTest, Reals) {
    const std::pair<float, const char*> cases[] = {
        {2.0f, "2"},
        {0.1f, "0.1"},
        {1.0e-7f, "0.0000001"},
        {1.0f / 3.0f, "0.33333334"},
        {123456789.0f, "123456790"},
        {-0.0f, "-0"},
        {0.0f, "0"},
        {-1.5f, "-1.5"},
        {16777217.0f, "16777216"},
        {2147483648.0f, "2147483600.0"},
        {2147483520.0f, "2147483500"},
        {3.0e9f, "3000000000.0"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_pdf_real(value), text) << value;
    // Infinities get the largest finite value, which reads back as a number.
    const std::string inf = format_pdf_real(std::numeric_limits<float>::infinity());
    EXPECT_EQ(std::stof(inf), std::numeric_limits<float>::max());
    EXPECT_EQ(format_pdf_real(-std::numeric_limits<float>::infinity()), "-" + inf);
}

TEST(WriterTest, NamesAndStrings) {
    const std::pair<PdfObject, const char*> cases[] = {
        {PdfObject::name("A B"), "/A#20B"},
        {PdfObject::name("#"), "/#23"},
        {PdfObject::name("\xE9"), "/#E9"},
        {PdfObject::name(""), "/"},
        {PdfObject::name("a(b)/c%"), "/a#28b#29#2Fc#25"},
        {PdfObject::string("a(b)c"), "(a(b)c)"},
        {PdfObject::string("a)b"), "(a\\)b)"},
        {PdfObject::string("a(b"), "(a\\(b)"},
        {PdfObject::string("x\ry"), "(x\\ry)"},
        {PdfObject::string("x\ny\\"), "(x\ny\\\\)"},
        {PdfObject::string(")("), "(\\)\\()"},
        {PdfObject::string("\x01\xAB", PdfStringFormat::Hexadecimal), "<01AB>"},
        {PdfObject::string("", PdfStringFormat::Hexadecimal), "<>"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(serialise(value), text);
}

TEST(WriterTest, Containers) {
    PdfArray array{PdfObject::integer(1), PdfObject::integer(2), PdfObject::name("A"), PdfObject::string("x"),
                   PdfObject::reference(3, 0)};
    EXPECT_EQ(serialise(PdfObject(array)), "[1 2/A(x) 3 0 R]");
    PdfDictionary d;
    d.insert("Type", PdfObject::name("Page"));
    d.insert("Parent", PdfObject::reference(3, 0));
    d.insert("MediaBox", PdfArray{PdfObject::integer(0), PdfObject::integer(0), PdfObject::integer(612),
                                  PdfObject::real(792.5f)});
    d.insert("N", PdfObject::null());
    d.insert("B", PdfObject::boolean(false));
    EXPECT_EQ(serialise(PdfObject(d)), "<</Type/Page/Parent 3 0 R/MediaBox[0 0 612 792.5]/N null/B false>>");
    EXPECT_EQ(serialise(PdfObject::integer(INT64_MIN)), "-9223372036854775808");
}

TEST(WriterTest, IndirectObjects) {
    EXPECT_EQ(indirect(5, PdfObject::integer(42)), "5 0 obj\n 42 \nendobj\n");
    PdfDictionary a;
    a.insert("A", PdfObject::integer(1));
    EXPECT_EQ(indirect(6, PdfObject(a)), "6 0 obj\n<</A 1>>\nendobj\n");
    EXPECT_EQ(indirect(7, PdfObject::name("Name")), "7 0 obj\n/Name \nendobj\n");
    EXPECT_EQ(indirect(8, PdfObject(new_pdf_stream({}, "abc"))),
              "8 0 obj\n<</Length 3>>stream\nabc\nendstream \nendobj\n");
}

TEST(WriterTest, HostileNestingIsAnErrorNotACrash) {
    PdfObject deep = PdfObject::integer(1);
    for (std::size_t i = 0; i < 100000; ++i) {
        PdfDictionary d;
        d.insert("K", std::move(deep));
        deep = PdfObject(std::move(d));
    }
    ByteString out;
    BufferSink sink(out);
    auto r = write_pdf_object(sink, deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
    // Take it apart level by level: the default destructor recurses too.
    while (PdfDictionary* d = deep.if_dictionary()) {
        PdfObject next = std::move(*d->find("K"));
        deep = std::move(next);
    }
}

TEST(WriterTest, NewDocumentAsStream) {
    PdfObjectDocument doc;
    ByteString out;
    ASSERT_TRUE(write_pdf_document(doc, out).has_value());
    const std::string expected = std::string("%PDF-1.4\n%\xBB\xAD\xC0\xDE\n") +
                                 "1 0 obj\n<</Type/XRef/Size 2/W[1 4 2]/Index[1 1]/Length 7>>stream\n" +
                                 std::string("\x01\x00\x00\x00\x0F\x00\x00", 7) +
                                 "\nendstream \nendobj\n\nstartxref\n15\n%%EOF";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(doc.max_object_number, 1u);
}

TEST(WriterTest, NewDocumentAsTable) {
    PdfObjectDocument doc;
    doc.reference_table.kind = kXrefKindTable;
    ByteString out;
    ASSERT_TRUE(write_pdf_document(doc, out).has_value());
    EXPECT_EQ(out, std::string("%PDF-1.4\n%\xBB\xAD\xC0\xDE\n") +
                       "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 1>>\nstartxref\n15\n%%EOF");
}

TEST(WriterTest, SubsectionsAndLeftOutObjects) {
    PdfObjectDocument doc;
    doc.reference_table.kind = kXrefKindTable;
    for (std::uint32_t n : {1u, 2u, 5u}) doc.objects[{n, 0}] = PdfObject::integer(n);
    PdfDictionary objstm;
    objstm.insert("Type", PdfObject::name("ObjStm"));
    doc.objects[{3, 0}] = PdfObject(new_pdf_stream(objstm, ""));
    PdfDictionary lin;
    lin.insert("Linearized", PdfObject::integer(1));
    doc.objects[{4, 0}] = PdfObject(lin);
    doc.max_object_number = 5;
    doc.trailer.insert("Prev", PdfObject::integer(1234));
    doc.trailer.insert("XRefStm", PdfObject::integer(99));
    doc.trailer.insert("W", PdfArray{});
    ByteString out;
    ASSERT_TRUE(write_pdf_document(doc, out).has_value());
    EXPECT_NE(out.find("xref\n0 3\n0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(out.find(" n \n5 1\n"), std::string::npos);
    EXPECT_EQ(out.find("ObjStm"), std::string::npos);
    EXPECT_EQ(out.find("Linearized"), std::string::npos);
    EXPECT_NE(out.find("trailer\n<</Size 6>>"), std::string::npos);  // Prev, XRefStm and W are gone

    PdfObjectDocument stream_doc;
    for (std::uint32_t n : {1u, 2u, 5u}) stream_doc.objects[{n, 0}] = PdfObject::integer(n);
    stream_doc.max_object_number = 5;
    ByteString out2;
    ASSERT_TRUE(write_pdf_document(stream_doc, out2).has_value());
    EXPECT_NE(out2.find("6 0 obj\n<</Type/XRef/Size 7/W[1 4 2]/Index[1 2 5 2]/Length 28>>"),
              std::string::npos);
}

TEST(WriterTest, BadBinaryMarkLeavesNothingBehind) {
    PdfObjectDocument doc;
    doc.binary_mark =
        "\xBB"
        "a";
    ByteString out = "kept";
    auto r = write_pdf_document(doc, out);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().message, "Invalid binary mark");
    EXPECT_EQ(out, "kept");
    doc.binary_mark = "";
    ASSERT_TRUE(write_pdf_document(doc, out).has_value());
    EXPECT_EQ(out.substr(4, 11), "%PDF-1.4\n%\n");
}

TEST(WriterTest, ObjectNumbersNearTheTop) {
    PdfObjectDocument doc;
    doc.objects[{4294967294u, 0}] = PdfObject::integer(1);
    doc.objects[{1, 0}] = PdfObject::integer(1);
    ByteString out;
    ASSERT_TRUE(write_pdf_document(doc, out).has_value());  // quick: no walk over every number
    EXPECT_EQ(doc.max_object_number, 4294967295u);
    doc.reference_table.kind = kXrefKindTable;
    ByteString table;
    ASSERT_TRUE(write_pdf_document(doc, table).has_value());
    EXPECT_NE(table.find("4294967294 1\n"), std::string::npos);
    // No number is left for another cross-reference stream.
    doc.reference_table.kind = kXrefKindStream;
    ByteString again;
    EXPECT_FALSE(write_pdf_document(doc, again).has_value());
}

// Discards what it is given; only the count of a CountingSink around it matters.
class DiscardSink final : public ByteSink {
public:
    WriteResult write_all(std::string_view) override { return {}; }
};

TEST(WriterTest, OffsetsPastFourGigabytesAreRefused) {
    DiscardSink discard;
    CountingSink sink(discard);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(sink.write_all(chunk).has_value());
    PdfXrefTable written;
    auto r = write_indirect_object(sink, 1, 0, PdfObject::integer(1), written);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
    EXPECT_TRUE(written.entries.empty());
    PdfObjectDocument doc;
    EXPECT_FALSE(write_xref_stream(doc, sink, written, sink.count()).has_value());
}

PdfObjectDocument sample_document();

TEST(WriterTest, SinkAndBufferGiveTheSameFile) {
    PdfObjectDocument a = sample_document();
    PdfObjectDocument b = sample_document();
    ByteString buffered = "prefix";
    ASSERT_TRUE(write_pdf_document(a, buffered).has_value());
    ByteString streamed;
    BufferSink sink(streamed);
    ASSERT_TRUE(write_pdf_document(b, static_cast<ByteSink&>(sink)).has_value());
    EXPECT_EQ("prefix" + streamed, buffered);  // offsets count from the file's own first byte
}

// A small document written both ways must satisfy qpdf.
class WriterPeerTest : public testing::TestWithParam<std::uint8_t> {};

PdfObjectDocument sample_document() {
    PdfObjectDocument doc;
    PdfDictionary catalog;
    catalog.insert("Type", PdfObject::name("Catalog"));
    catalog.insert("Pages", PdfObject::reference(2, 0));
    doc.objects[{1, 0}] = PdfObject(catalog);
    PdfDictionary pages;
    pages.insert("Type", PdfObject::name("Pages"));
    pages.insert("Kids", PdfArray{PdfObject::reference(3, 0)});
    pages.insert("Count", PdfObject::integer(1));
    doc.objects[{2, 0}] = PdfObject(pages);
    PdfDictionary page;
    page.insert("Type", PdfObject::name("Page"));
    page.insert("Parent", PdfObject::reference(2, 0));
    page.insert("MediaBox", PdfArray{PdfObject::integer(0), PdfObject::integer(0), PdfObject::real(612.0f),
                                     PdfObject::real(792.25f)});
    page.insert("Contents", PdfObject::reference(4, 0));
    PdfDictionary info;
    info.insert("Title", new_pdf_text_string("R\xC3\xA9sum\xC3\xA9 (draft"));
    doc.objects[{3, 0}] = PdfObject(page);
    doc.objects[{4, 0}] = PdfObject(new_pdf_stream({}, "BT /F1 12 Tf (Hello\r) Tj ET\n"));
    doc.objects[{6, 0}] = PdfObject(info);
    doc.max_object_number = 6;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    doc.trailer.insert("Info", PdfObject::reference(6, 0));
    doc.trailer.insert("Prev", PdfObject::integer(999999));
    return doc;
}

TEST_P(WriterPeerTest, QpdfAcceptsTheFile) {
    PdfObjectDocument doc = sample_document();
    doc.reference_table.kind = GetParam();
    ByteString out;
    ASSERT_TRUE(write_pdf_document(doc, out).has_value());
    const auto path =
        std::filesystem::path(testing::TempDir()) /
        ("kestrum_writer_" + std::to_string(GetParam()) + "_" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary) << out;
    const std::string command = "qpdf --check '" + path.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(BothXrefKinds, WriterPeerTest, testing::Values(kXrefKindTable, kXrefKindStream));

}  // namespace
}  // namespace kestrum
