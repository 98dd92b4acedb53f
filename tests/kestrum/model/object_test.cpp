#include "kestrum/object.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrum {
namespace {

std::vector<std::string> keys(const PdfDictionary& d) {
    std::vector<std::string> out;
    for (const auto& [k, v] : d) out.push_back(k);
    return out;
}

PdfDictionary abcd() {
    PdfDictionary d;
    for (const char* k : {"A", "B", "C", "D"}) d.insert(k, PdfObject::integer(k[0]));
    return d;
}

TEST(PdfDictionaryTest, RemovalMovesLastEntryIntoTheHole) {
    PdfDictionary d = abcd();
    EXPECT_EQ(pdf_dict_remove(d, "B")->if_integer()[0], 'B');
    EXPECT_EQ(keys(d), (std::vector<std::string>{"A", "D", "C"}));
    EXPECT_EQ(*pdf_dict_key_index(d, "D"), 1u);

    PdfDictionary e = abcd();
    pdf_dict_remove(e, "D");
    EXPECT_EQ(keys(e), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(pdf_dict_remove(e, "Z").has_value());
}

TEST(PdfDictionaryTest, InsertKeepsPositionOfExistingKey) {
    PdfDictionary d = abcd();
    auto [pos, old] = pdf_dict_insert(d, "B", PdfObject::name("x"));
    EXPECT_EQ(pos, 1u);
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(*old, PdfObject::integer('B'));
    auto [pos2, old2] = pdf_dict_insert(d, "E", PdfObject::null());
    EXPECT_EQ(pos2, 4u);
    EXPECT_FALSE(old2.has_value());
    EXPECT_EQ(keys(d), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST(PdfDictionaryTest, KeysAreExactBytes) {
    PdfDictionary d;
    d.insert("Length", PdfObject::integer(1));
    auto missing = pdf_dict_get(d, "length");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "missing required dictionary key \"length\"");
    // Invalid UTF-8 in a key is shown with a replacement character.
    EXPECT_EQ(pdf_dict_get(d, "a\xFF").error().display(),
              "missing required dictionary key \"a\xEF\xBF\xBD\"");
    // One replacement per invalid sequence: a truncated character, then a stray byte.
    EXPECT_EQ(lossy_utf8("\xE2\x82"
                         "b\x80\xC3\xA9\xED\xA0\x80"),
              "\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Large dictionaries switch to an index; positions must behave the same.
TEST(PdfDictionaryTest, LargeDictionaryKeepsPositionRules) {
    PdfDictionary d;
    for (int i = 0; i < 100; ++i) d.insert("K" + std::to_string(i), PdfObject::integer(i));
    d.remove("K10");
    EXPECT_EQ(d.entry(10).first, "K99");
    EXPECT_EQ(*d.key_index("K99"), 10u);
    EXPECT_FALSE(d.contains("K10"));
    auto [pos, old] = d.insert("K50", PdfObject::null());
    EXPECT_EQ(pos, 50u);
    EXPECT_TRUE(old.has_value());
    PdfDictionary copy = d;
    copy.remove("K0");
    EXPECT_EQ(copy.entry(0).first, "K98");
    EXPECT_EQ(*copy.key_index("K98"), 0u);
    EXPECT_EQ(*d.key_index("K98"), 98u);  // the original's index is untouched
    EXPECT_EQ(d.size(), 99u);
}

TEST(PdfDictionaryTest, TypeName) {
    PdfDictionary d;
    EXPECT_FALSE(pdf_dict_has_type(d, "Page"));
    EXPECT_EQ(pdf_dict_type_name(d).error().display(), "missing required dictionary key \"Linearized\"");
    d.insert("Linearized", PdfObject::integer(1));
    EXPECT_EQ(*pdf_dict_type_name(d), "Linearized");
    d.insert("Type", PdfObject::string("Page"));  // not a Name
    EXPECT_FALSE(pdf_dict_has_type(d, "Page"));
    EXPECT_EQ(*pdf_dict_type_name(d), "Linearized");
    d.insert("Type", PdfObject::name("Page"));
    EXPECT_TRUE(pdf_dict_has_type(d, "Page"));
    EXPECT_FALSE(pdf_dict_has_type(d, "Pag"));
    EXPECT_EQ(*pdf_dict_type_name(d), "Page");
}

TEST(PdfStreamTest, LengthFollowsContent) {
    PdfDictionary d;
    d.insert("Length", PdfObject::integer(5));
    d.insert("Filter", PdfObject::name("FlateDecode"));
    PdfStream s = new_pdf_stream(std::move(d), "twelve bytes");
    EXPECT_EQ(s.dictionary.entry(0).first, "Length");
    EXPECT_EQ(s.dictionary.entry(0).second, PdfObject::integer(12));
    EXPECT_TRUE(s.compression_allowed);
    EXPECT_FALSE(s.content_start.has_value());
    pdf_stream_set_content(s, "abc");
    EXPECT_EQ(*s.dictionary.find("Length"), PdfObject::integer(3));
    EXPECT_TRUE(s.dictionary.contains("Filter"));
}

TEST(PdfObjectTest, AccessorsRefuseOtherVariants) {
    const PdfObject i = PdfObject::integer(INT64_MIN);
    EXPECT_EQ(*pdf_object_as_integer(i), INT64_MIN);
    auto r = pdf_object_as_name(i);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "object has wrong type; expected type Name but found type Integer");
    EXPECT_FALSE(pdf_object_as_real(i).has_value());  // no conversion between numbers
    EXPECT_FALSE(pdf_object_as_dict(PdfObject::reference(1, 0)).has_value());  // no following

    const PdfObject f = PdfObject::real(0.1f);
    EXPECT_EQ(*pdf_object_as_real(f), 0.1f);
    EXPECT_NE(static_cast<double>(*pdf_object_as_real(f)), 0.1);

    PdfObject s(new_pdf_stream({}, "x"));
    EXPECT_EQ(std::string(pdf_object_type_name(s)), "Stream");
    EXPECT_EQ((*pdf_object_as_stream_mut(s))->content, "x");
    EXPECT_EQ(pdf_object_as_dict(s).error().display(),
              "object has wrong type; expected type Dictionary but found type Stream");
}

TEST(PdfObjectTest, CopiesAreDeep) {
    PdfDictionary inner;
    inner.insert("K", PdfObject::integer(1));
    PdfObject array(PdfArray{PdfObject(inner), PdfObject(new_pdf_stream(inner, "data"))});
    PdfObject copy = *clone_pdf_object(array);
    (*copy.if_array())[0].if_dictionary()->insert("K", PdfObject::integer(2));
    (*copy.if_array())[1].if_stream()->content = "changed";
    EXPECT_EQ(*(*array.if_array())[0].if_dictionary()->find("K"), PdfObject::integer(1));
    EXPECT_EQ((*array.if_array())[1].if_stream()->content, "data");
    PdfObject plain_copy = array;  // the copy constructor is deep as well
    (*plain_copy.if_array())[1].if_stream()->content = "other";
    EXPECT_EQ((*array.if_array())[1].if_stream()->content, "data");
}

TEST(PdfObjectTest, DeepCopyRefusesHostileNesting) {
    PdfObject deep = PdfObject::integer(1);
    for (std::size_t i = 0; i < kMaxValueDepth + 5; ++i) deep = PdfObject(PdfArray{std::move(deep)});
    auto copy = clone_pdf_object(deep);
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().kind(), PdfObjectErrorKind::RecursionLimit);

    PdfObject ok = PdfObject::integer(1);
    for (int i = 0; i < 100; ++i) ok = PdfObject(PdfArray{std::move(ok)});
    EXPECT_TRUE(clone_pdf_object(ok).has_value());
}

struct EncodeCase {
    const char* text;
    const char* bytes;
    std::size_t size;
    PdfStringFormat format;
};

TEST(TextStringTest, Encode) {
    const EncodeCase cases[] = {
        {"abc", "abc", 3, PdfStringFormat::Literal},
        {"", "", 0, PdfStringFormat::Literal},
        {"\xC3\xA9", "\xFE\xFF\x00\xE9", 4, PdfStringFormat::Hexadecimal},
        {"\xF0\x9F\x98\x80", "\xFE\xFF\xD8\x3D\xDE\x00", 6, PdfStringFormat::Hexadecimal},
    };
    for (const auto& c : cases) {
        PdfObject s = new_pdf_text_string(c.text);
        ASSERT_NE(s.if_string(), nullptr);
        EXPECT_EQ(s.if_string()->bytes, std::string(c.bytes, c.size)) << c.text;
        EXPECT_EQ(s.if_string()->format, c.format) << c.text;
        EXPECT_EQ(*decode_pdf_text_string(s), c.text);  // round trip
    }
}

TEST(TextStringTest, Decode) {
    struct Case {
        std::string bytes;
        std::optional<std::string> text;  // none: TextStringDecode
    };
    const Case cases[] = {
        {"\xFE\xFF", ""},
        {std::string("\xFE\xFF\x00\x41", 4), "A"},
        {std::string("\xFE\xFF\x00", 3), std::string("\0", 1)},
        {"\xFE\xFF\xD8\x00", std::nullopt},          // lone high surrogate
        {"\xFE\xFF\xDC\x00\xD8\x00", std::nullopt},  // misordered pair
        {"\xFE\xFF\xD8\x3D\xDE\x00", "\xF0\x9F\x98\x80"},
        {"\xEF\xBB\xBF\x41", "\xEF\xBB\xBF\x41"},
        {"\xEF\xBB\xBF\xFF", std::nullopt},
        {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},
        {"\x09\x41\x0A", "A"},
        {"\x80", "\xE2\x80\xA2"},
        {"\xA0", "\xE2\x82\xAC"},
        {"\xAD", ""},
        {"\x18\x9F\x7F", "\xCB\x98"},
    };
    for (const auto& c : cases) {
        auto r = decode_pdf_text_string(PdfObject::string(c.bytes));
        if (c.text) {
            ASSERT_TRUE(r.has_value()) << testing::PrintToString(c.bytes);
            EXPECT_EQ(*r, *c.text) << testing::PrintToString(c.bytes);
        } else {
            ASSERT_FALSE(r.has_value()) << testing::PrintToString(c.bytes);
            EXPECT_EQ(r.error().kind(), PdfObjectErrorKind::TextStringDecode);
        }
    }
    auto name = decode_pdf_text_string(PdfObject::name("x"));
    EXPECT_EQ(name.error().display(), "object has wrong type; expected type String but found type Name");
}

}  // namespace
}  // namespace kestrum
