// Cross-reference sections: classic tables and cross-reference streams.
#include "kestrum/xref.h"

#include <gtest/gtest.h>

#include <string>

#include "velto/log.h"
#include "velto/log_capture.h"

using namespace kestrum;
using velto::log::CaptureSink;
using velto::log::Level;

namespace {

PdfResult<XrefSection> read_at_zero(const std::string& file) {
    return read_xref_section(file, 0, nullptr, std::nullopt);
}

std::uint32_t offset_of(const XrefSection& s, std::uint32_t number) {
    auto it = s.table.entries.find(number);
    return it == s.table.entries.end() ? 0xFFFFFFFF : it->second.offset();
}

std::string entries_with_end(const std::string& end) {
    return "xref\n0 3\n0000000000 65535 f" + end + "0000000015 00000 n" + end + "0000000079 00000 n" + end +
           "trailer\n<</Size 3/Root 1 0 R>>";
}

// A cross-reference stream object around binary entry data.
std::string xref_stream(const std::string& dict, const std::string& data) {
    return "9 0 obj<<" + dict + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
           "\nendstream\nendobj\n";
}

}  // namespace

TEST(Xref, ClassicTableWithEveryEntryEnd) {
    for (std::string end : {"\r\n", " \n", "\n", " \r", " \r\n"}) {
        auto section = read_at_zero(entries_with_end(end));
        ASSERT_TRUE(section) << section.error().debug();
        EXPECT_EQ(section->table.kind, kXrefKindTable);
        EXPECT_EQ(section->table.size, 3u);
        EXPECT_EQ(section->table.entries.size(), 2u);  // the free entry is dropped
        EXPECT_EQ(offset_of(*section, 1), 15u);
        EXPECT_EQ(offset_of(*section, 2), 79u);
        EXPECT_TRUE(section->trailer.contains("Root"));
    }
}

TEST(Xref, ClassicTableHeaderAndCounts) {
    EXPECT_TRUE(read_at_zero("xref \n0 1\n0000000010 00000 n\ntrailer<</Size 1>>"));
    EXPECT_FALSE(read_at_zero("xref  \n0 1\n0000000010 00000 n\ntrailer<</Size 1>>"));
    // The count of the header line is not used: the entries decide.
    auto more = read_at_zero("xref\n0 2\n1 0 n\n2 0 n\n3 0 n\ntrailer<</Size 9>>");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->table.entries.size(), 3u);
    EXPECT_EQ(more->table.size, 9u);  // from the trailer
    auto missing_size = read_at_zero("xref\n0 1\n1 0 n\ntrailer<</Root 1 0 R>>");
    ASSERT_FALSE(missing_size);
    EXPECT_EQ(missing_size.error().kind(), PdfObjectErrorKind::Parse);
}

TEST(Xref, EntriesBeyondThirtyTwoBitsAreDropped) {
    CaptureSink capture;
    auto section = read_at_zero("xref\n4294967294 3\n1 0 n\n2 0 n\n3 0 n\ntrailer<</Size 3>>");
    ASSERT_TRUE(section);
    EXPECT_EQ(section->table.entries.size(), 2u);
    EXPECT_TRUE(
        capture.contains(Level::Warn, "kestrum::parser",
                         "cross-reference subsection starting at 4294967294 has 1 entry with an object "
                         "number beyond u32; skipping"));
}

TEST(Xref, StreamEntriesAndTrailer) {
    // W [1 2 1]: type 1 at offsets 0x10 and 0x20, type 2 in stream 5 index 3, type 7 ignored.
    std::string data(
        "\x00\x00\x00\x00"
        "\x01\x00\x10\x00"
        "\x02\x00\x05\x03"
        "\x07\x00\x00\x00"
        "\x01\x00\x20\x01",
        20);
    auto section = read_at_zero(xref_stream("/Type/XRef/Size 5/W[1 2 1]/Root 1 0 R/Prev 99", data));
    ASSERT_TRUE(section) << section.error().debug();
    EXPECT_EQ(section->table.kind, kXrefKindStream);
    EXPECT_EQ(section->table.entries.size(), 3u);
    EXPECT_EQ(offset_of(*section, 1), 0x10u);
    EXPECT_EQ(section->table.entries.at(2), PdfXrefEntry::compressed(5, 3));
    EXPECT_EQ(section->table.entries.at(4), PdfXrefEntry::normal(0x20, 1));
    for (const char* gone : {"Length", "W", "Index", "Filter", "DecodeParms"}) {
        EXPECT_FALSE(section->trailer.contains(gone)) << gone;
    }
    for (const char* kept : {"Type", "Size", "Root", "Prev"})
        EXPECT_TRUE(section->trailer.contains(kept)) << kept;
}

TEST(Xref, StreamIndexAndWidthRules) {
    std::string four(std::string("\x00\x00\x00\x10", 4));
    auto zero_type = read_at_zero(xref_stream("/Size 1/Index[7 1]/W[0 4 0]", four));
    ASSERT_TRUE(zero_type);
    EXPECT_EQ(zero_type->table.entries.at(7), PdfXrefEntry::normal(0x10, 0));
    EXPECT_EQ(zero_type->table.size, 8u);  // grows past /Size

    struct Bad {
        std::string dict;
        std::size_t data_size;
        PdfObjectErrorKind kind;
    } cases[] = {
        {"/Size 1/W[1 9 1]", 12, PdfObjectErrorKind::Parse},
        {"/Size 1/W[0 0 0]", 12, PdfObjectErrorKind::Parse},
        {"/Size 1/W[1 2]", 12, PdfObjectErrorKind::Parse},
        {"/Size 1", 12, PdfObjectErrorKind::Parse},
        {"/W[1 2 1]", 12, PdfObjectErrorKind::Parse},
        {"/Size 1/Index[0 -1]/W[1 2 1]", 12, PdfObjectErrorKind::Parse},
        {"/Size 1000/Index[0 1000]/W[1 2 1]", 12, PdfObjectErrorKind::Parse},
        {"/Size 10/W[0 2 0]", 20, PdfObjectErrorKind::Parse},  // the divisor is 3, not 2
    };
    for (const Bad& c : cases) {
        auto r = read_at_zero(xref_stream(c.dict, std::string(c.data_size, '\x01')));
        ASSERT_FALSE(r) << c.dict;
        EXPECT_EQ(r.error().kind(), c.kind) << c.dict;
    }
    EXPECT_TRUE(read_at_zero(xref_stream("/Size 10/W[0 2 0]", std::string(30, '\x01'))));
}

TEST(Xref, StreamDeclaringMoreEntriesThanItsData) {
    // Index [0 2 5 1] declares three 4-byte entries: 12 bytes suffice, 10 do not.
    EXPECT_TRUE(read_at_zero(xref_stream("/Size 6/Index[0 2 5 1]/W[1 2 1]", std::string(12, '\x01'))));
    auto short_data = read_at_zero(xref_stream("/Size 3/Index[0 2 5 1]/W[1 2 1]", std::string(10, '\x01')));
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error().get_if<PdfObjectError::Parse>()->error, FileParseError::InvalidXref);
}

TEST(Xref, StreamWithoutLengthOrAsNonStream) {
    auto no_length = read_at_zero("9 0 obj<</Size 3/W[1 2 1]>>stream\n0123456789AB\nendstream\nendobj");
    ASSERT_FALSE(no_length);
    EXPECT_EQ(no_length.error().kind(), PdfObjectErrorKind::Parse);
    auto not_stream = read_at_zero("9 0 obj<</Size 3/W[1 2 1]>>endobj");
    ASSERT_FALSE(not_stream);
    EXPECT_EQ(not_stream.error().get_if<PdfObjectError::Parse>()->error, FileParseError::InvalidXref);
    auto nothing = read_at_zero("xref\n");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().get_if<PdfObjectError::Parse>()->error, FileParseError::InvalidTrailer);
}

TEST(Xref, DecodeLimitCapsTheStream) {
    // Decoded data past the cap is that stream's decode failure.
    std::string bomb = "9 0 obj<</Size 1/W[1 2 1]/Filter/ASCIIHexDecode/Length 4>>stream\n" +
                       std::string("0000") + "\nendstream\nendobj";
    EXPECT_TRUE(read_xref_section(bomb, 0, nullptr, std::size_t{1}).error().kind() ==
                PdfObjectErrorKind::Decompress);
}

TEST(Xref, OffsetCheckMovesToNearbyKeyword) {
    CaptureSink capture;
    std::string file = "abc\nxref\n0 1\n5 0 n\ntrailer<</Size 1>>";
    EXPECT_EQ(check_xref_offset(file, 1), 4u);
    EXPECT_TRUE(
        capture.contains(Level::Warn, "kestrum::reader",
                         "Cross-reference offset 1 does not point at an xref section; using nearby offset 4 "
                         "instead."));
    std::string only_startxref = "%PDF-1.4\nstartxref\n12\n%%EOF";
    EXPECT_EQ(check_xref_offset(only_startxref, 10), 10u);
    EXPECT_EQ(check_xref_offset(file, 400), 400u);
    ASSERT_TRUE(read_xref_section(file, 2, nullptr, std::nullopt));
}

TEST(Xref, ObjectHeaderRecogniser) {
    struct Case {
        std::string text;
        bool matches;
    } cases[] = {
        {"12 0 obj", true},           {"12\n0 obj<<", true},  {"1 0 obj\r", true},
        {"12 0 objx", false},         {"12 0 obj1", false},   {"12  0obj", false},
        {"12345678901 0 obj", false}, {"1 65536 obj", false}, {"4294967295 65535 obj", true},
        {"4294967296 0 obj", false},  {"x 0 obj", false},
    };
    for (const Case& c : cases) EXPECT_EQ(match_object_header(c.text).has_value(), c.matches) << c.text;
    EXPECT_EQ(*match_object_header("12\t3 obj"), (ObjectId{12, 3}));
}

TEST(Xref, IntegerLists) {
    EXPECT_EQ(*pdf_object_as_integer_list(PdfObject(PdfArray{PdfObject::integer(1), PdfObject::integer(-2)})),
              (std::vector<std::int64_t>{1, -2}));
    auto mixed = pdf_object_as_integer_list(PdfObject(PdfArray{PdfObject::real(1.0f)}));
    ASSERT_FALSE(mixed);
    EXPECT_EQ(std::string(mixed.error().get_if<PdfObjectError::ObjectType>()->found), "Real");
    EXPECT_FALSE(pdf_object_as_integer_list(PdfObject::integer(1)));
}
