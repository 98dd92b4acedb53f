// Content streams: operations, comments, lenient stops, inline images.
#include "kestrum/content.h"

#include <gtest/gtest.h>

#include <string>

#include "velto/log.h"
#include "velto/log_capture.h"

using namespace kestrum;
using velto::log::CaptureSink;
using velto::log::Level;

namespace {

constexpr std::string_view kTarget = "kestrum::parser";

// "op:count" for each operation, joined by blanks.
std::string shape(const PdfContent& content) {
    std::string out;
    for (const PdfOperation& op : content.operations) {
        if (!out.empty()) out += ' ';
        out += op.operator_name + ":" + std::to_string(op.operands.size());
    }
    return out;
}

std::string shape_of(const std::string& input) {
    auto content = parse_content_stream(input);
    if (!content) return "error";
    return shape(*content);
}

bool fails(const std::string& input) {
    auto content = parse_content_stream(input);
    return !content && content.error().get_if<PdfObjectError::Parse>() != nullptr &&
           content.error().get_if<PdfObjectError::Parse>()->error == FileParseError::InvalidContentStream;
}

}  // namespace

TEST(Content, OperationsAndLenientStops) {
    struct Case {
        std::string input;
        std::string shape;
    } cases[] = {
        {"", ""},
        {"  % only a comment\n ", ""},
        {"q 1 0 0 1 0 0 cm Q", "q:0 cm:6 Q:0"},
        {"0 0 d0 T* ' \" 1 2 (x) \"", "d0:2 T*:0 ':0 \":0 \":3"},
        {"q 1 0 0", "q:0"},
        {"1 2 3 % comment\n 1 0 0 cm", ""},
        {"q\n% between\nQ", "q:0 Q:0"},
        {"q Q\n% last line without end", "q:0 Q:0"},
        {"1\f2 m", ""},
        {"/F1 12 Tf [(a) -3 (b)] TJ <</MCID 0>> BDC EMC", "Tf:2 TJ:1 BDC:1 EMC:0"},
        {"true false null n", "n:3"},
        {"1 0 R m", "R:2 m:0"},  // no references at the top level: R reads as an operator
        {"q ] Q", "q:0"},
    };
    for (const Case& c : cases) EXPECT_EQ(shape_of(c.input), c.shape) << c.input;
}

TEST(Content, OperandValues) {
    auto content = parse_content_stream("0.5 g 5 g /Name (lit) <4142> [1 0 R] d");
    ASSERT_TRUE(content);
    const auto& ops = content->operations;
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].operands[0], PdfObject::real(0.5f));
    EXPECT_EQ(ops[1].operands[0], PdfObject::integer(5));
    EXPECT_EQ(ops[2].operands[1], PdfObject::string("lit"));
    EXPECT_EQ(ops[2].operands[2], PdfObject::string("AB", PdfStringFormat::Hexadecimal));
    EXPECT_EQ(ops[2].operands[3], PdfObject(PdfArray{PdfObject::reference(1, 0)}));
}

TEST(Content, FatalSyntaxFails) {
    EXPECT_TRUE(fails(std::string(101, '[') + std::string(101, ']') + " d"));
    EXPECT_TRUE(fails("q BI /W 1 EI"));                       // no ID
    EXPECT_TRUE(fails("BI /W 1 /H 1 /BPC 8 /CS /G ID abc"));  // sized image, then no EI
}

TEST(Content, SizedInlineImages) {
    struct Case {
        std::string dict;
        std::size_t bytes;
    } cases[] = {
        {"/W 2 /H 2 /BPC 8 /CS /RGB", 12},
        {"/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", 12},
        {"/W 9 /H 2 /BPC 1 /IM true", 4},
        {"/W 3 /H 1 /BPC 8 /CS /G", 3},
        {"/W 3 /H 1 /BPC 8 /CS /CMYK /D [0 1 0 1 0 1 0 1] /I true", 12},
        {"/W 4 /H 1 /BPC 8 /CS [/I /RGB 1 <000000FFFFFF>]", 4},
    };
    for (const Case& c : cases) {
        std::string data(c.bytes, ' ');  // data bytes that look like white space stay data
        auto content = parse_content_stream("q BI " + c.dict + " ID " + data + " EI Q");
        ASSERT_TRUE(content) << c.dict;
        ASSERT_EQ(shape(*content), "q:0 BI:1 Q:0") << c.dict;
        const PdfStream* image = content->operations[1].operands[0].if_stream();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->content.size(), c.bytes) << c.dict;
        EXPECT_EQ(*image->dictionary.find("Length"), PdfObject::integer(static_cast<std::int64_t>(c.bytes)));
    }
    // Abbreviated keys stay abbreviated in the dictionary.
    auto content = parse_content_stream("BI /W 2 /H 2 /BPC 8 /CS /RGB ID 0123456789AB EI");
    const PdfDictionary& dict = content->operations[0].operands[0].if_stream()->dictionary;
    for (const char* key : {"W", "H", "BPC", "CS", "Length"}) EXPECT_TRUE(dict.contains(key)) << key;
}

TEST(Content, FilteredInlineImagesRunToTheMarker) {
    auto content = parse_content_stream("BI /W 4 /H 4 /BPC 8 /CS /G /F /AHx ID 00ff00ff> EI Q");
    ASSERT_TRUE(content);
    ASSERT_EQ(shape(*content), "BI:1 Q:0");
    EXPECT_EQ(content->operations[0].operands[0].if_stream()->content, "00ff00ff>");
    auto array = parse_content_stream("BI /W 1 /H 1 /BPC 8 /CS /G /F [/A85 /Fl] ID z~> EI");
    ASSERT_TRUE(array);
    EXPECT_EQ(shape(*array), "BI:1");
}

TEST(Content, UnsizedInlineImagesAreSkipped) {
    CaptureSink capture;
    EXPECT_EQ(shape_of("BI /W 2 /H 2 /BPC 8 /CS /Lab ID 0123456789AB EI Q"), "BI:0 Q:0");
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget,
                                 "Colorspace of inline image not recognized / not yet implemented"));
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget,
                                 "Skipping unparseable inline image: missing feature of kestrum"));

    capture.clear();
    EXPECT_EQ(shape_of("BI /W 2 /H 2 /BPC 8 /CS /Pattern ID xx EI Q"), "BI:0 Q:0");
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "Pattern colorspace is not allowed in inline images"));

    capture.clear();
    EXPECT_EQ(shape_of("BI /W 2 /H 2 /BPC 8 /CS /G /F /Unknown ID xx EI Q"), "BI:0 Q:0");
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "Filters for inline images are not yet implemented"));

    capture.clear();
    EXPECT_EQ(shape_of("BI /W 2 /H 2 /BPC 8 /CS /G /F 3 ID xx EI Q"), "BI:0 Q:0");
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "Filter must be either a Name or and Array."));

    // Missing keys, too little data, overflowing sizes.
    EXPECT_EQ(shape_of("BI /H 2 /BPC 8 /CS /G ID xx EI Q"), "BI:0 Q:0");
    EXPECT_EQ(shape_of("BI /W 200 /H 2 /BPC 8 /CS /G ID xx EI Q"), "BI:0 Q:0");
    EXPECT_EQ(shape_of("BI /W 9223372036854775807 /H 9 /BPC 8 /CS /RGB ID xx EI Q"), "BI:0 Q:0");
    EXPECT_EQ(shape_of("BI /W -2 /H 2 /BPC 8 /CS /G ID xx EI Q"), "BI:0 Q:0");

    // The marker needs a CR, LF or blank on both sides.
    EXPECT_TRUE(fails("BI /W 2 /H 2 /BPC 8 /CS /Lab ID xxxxxx EI"));
    EXPECT_TRUE(fails("BI /CS /Lab ID x\tEI\tQ"));
}
