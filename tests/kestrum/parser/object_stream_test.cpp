// Object streams: header pairs, offsets, the /N check and hostile headers.
#include "kestrum/object_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "velto/log.h"
#include "velto/log_capture.h"

using namespace kestrum;
using velto::log::CaptureSink;
using velto::log::Level;

namespace {

constexpr std::string_view kTarget = "kestrum::object_stream";

PdfStream object_stream(const std::string& header, const std::string& body, std::int64_t n) {
    PdfDictionary dict;
    pdf_dict_insert(dict, "Type", PdfObject::name("ObjStm"));
    pdf_dict_insert(dict, "N", PdfObject::integer(n));
    pdf_dict_insert(dict, "First", PdfObject::integer(static_cast<std::int64_t>(header.size())));
    return new_pdf_stream(std::move(dict), header + body);
}

}  // namespace

TEST(ObjectStream, ReadsEveryPairInIdOrder) {
    auto contents = new_object_stream(object_stream("7 0 5 3 ", "42 (x) ", 2));
    ASSERT_TRUE(contents) << contents.error().debug();
    ASSERT_EQ(contents->objects.size(), 2u);
    EXPECT_EQ(contents->objects.at(ObjectId{5, 0}), PdfObject::string("x"));
    EXPECT_EQ(contents->objects.at(ObjectId{7, 0}), PdfObject::integer(42));
    EXPECT_EQ(contents->objects_per_stream_limit, 100u);
    EXPECT_EQ(contents->deflate_level, 6u);
}

TEST(ObjectStream, HeaderQuirks) {
    CaptureSink capture;
    // Object 5 named twice: the later pair wins. /N 3 with 8 tokens: one Warn.
    auto twice = new_object_stream(object_stream("5 0 6 3 5 6 +8 9", "1  2  3  [4]", 3));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->objects.at(ObjectId{5, 0}), PdfObject::integer(3));
    EXPECT_EQ(twice->objects.at(ObjectId{8, 0}), PdfObject(PdfArray{PdfObject::integer(4)}));
    EXPECT_TRUE(
        capture.contains(Level::Warn, kTarget,
                         "object stream: the object stream dictionary specifies a wrong number of objects"));

    // Seven tokens: three pairs; a token with a sign or a letter skips its pair silently.
    capture.clear();
    auto odd = new_object_stream(object_stream("1 0 -2 0 3x 0 4", "null", 3));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->objects.size(), 1u);
    EXPECT_EQ(capture.count(Level::Warn), 1u);  // only the /N record

    // Unicode white space (U+00A0) separates tokens too.
    auto nbsp =
        new_object_stream(object_stream("1\xC2\xA0"
                                        "0",
                                        "true", 1));
    ASSERT_TRUE(nbsp);
    EXPECT_EQ(nbsp->objects.at(ObjectId{1, 0}), PdfObject::boolean(true));
}

TEST(ObjectStream, CommentsBeforeAnObject) {
    auto contents = new_object_stream(object_stream("4 0 5 19", "%% Page 1\n<</A 1>>\n%x\n(y)", 2));
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->objects.size(), 2u);
    EXPECT_TRUE(contents->objects.at(ObjectId{4, 0}).is_dictionary());
    EXPECT_EQ(contents->objects.at(ObjectId{5, 0}), PdfObject::string("y"));
}

TEST(ObjectStream, UnusableEntries) {
    CaptureSink capture;
    auto beyond = new_object_stream(object_stream("1 4 2 0", "1234", 2));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->objects.size(), 1u);
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "out-of-bounds offset in object stream"));
    auto blank = new_object_stream(object_stream("1 1", "7 \n\r ", 1));
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->objects.empty());
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "only whitespace after offset in object stream"));
}

TEST(ObjectStream, DictionaryErrors) {
    PdfDictionary empty;
    EXPECT_TRUE(new_object_stream(new_pdf_stream(empty, "")));  // empty content: nothing read

    struct Case {
        std::string key;
        PdfObject value;
        PdfObjectErrorKind kind;
    } cases[] = {
        {"First", PdfObject::real(1.0f), PdfObjectErrorKind::ObjectType},
        {"First", PdfObject::integer(-1), PdfObjectErrorKind::NumericCast},
        {"First", PdfObject::integer(99), PdfObjectErrorKind::InvalidOffset},
        {"N", PdfObject::name("x"), PdfObjectErrorKind::ObjectType},
    };
    for (const Case& c : cases) {
        PdfStream s = object_stream("1 0", " 5", 1);
        pdf_dict_insert(s.dictionary, c.key, c.value);
        auto r = new_object_stream(s);
        ASSERT_FALSE(r) << c.key;
        EXPECT_EQ(r.error().kind(), c.kind) << c.key;
    }
    PdfStream no_n = object_stream("1 0", " 5", 1);
    pdf_dict_remove(no_n.dictionary, "N");
    EXPECT_EQ(new_object_stream(no_n).error().display(), "missing required dictionary key \"N\"");

    PdfStream bad_utf8 = object_stream("1 \xFF", " 5", 1);
    auto r = new_object_stream(bad_utf8);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().get_if<PdfObjectError::InvalidObjectStream>()->message,
              "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(new_object_stream(object_stream("1 \xE2\x82", " 5", 1))
                  .error()
                  .get_if<PdfObjectError::InvalidObjectStream>()
                  ->message,
              "incomplete utf-8 byte sequence from index 2");
}

TEST(ObjectStream, OverlappingEntriesStayBounded) {
    // Many entries pointing at one large array: the parse budget stops the
    // copies long before memory grows with entries times array size.
    std::string header;
    for (int i = 0; i < 20000; ++i) header += std::to_string(i + 1) + " 0 ";
    std::string array = "[";
    for (int i = 0; i < 100000; ++i) array += "1 ";
    array += "]";
    auto r = new_object_stream(object_stream(header, array, 20000));
    ASSERT_TRUE(r);
    EXPECT_LT(r->objects.size(), 200u);
    EXPECT_GE(r->objects.size(), 1u);
}

TEST(ObjectStream, DecodeLimit) {
    PdfStream s = object_stream("1 0", "   5", 1);
    pdf_dict_insert(s.dictionary, "Filter", PdfObject::name("ASCIIHexDecode"));
    pdf_stream_set_content(s, std::string(64, '0'));  // decodes to 32 bytes
    auto r = new_object_stream(s, std::size_t{16});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), PdfObjectErrorKind::Decompress);
}
