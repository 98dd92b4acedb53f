// The object syntax: values, strings, names, numbers, nesting budgets, and
// indirect objects with their stream-length rules.
#include "kestrum/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "velto/log.h"
#include "velto/log_capture.h"

using namespace kestrum;
using velto::log::CaptureSink;
using velto::log::Level;

namespace {

PdfObject value_of(std::string_view text) {
    auto parsed = parse_value(text, kNestingBudget);
    EXPECT_TRUE(parsed.matched()) << text;
    return parsed.value;
}

std::string string_bytes(const PdfObject& value) {
    const PdfString* s = value.if_string();
    return s != nullptr ? s->bytes : "<not a string>";
}

IndirectObjectOptions at_offset(std::uint64_t offset) {
    IndirectObjectOptions o;
    o.offset = offset;
    return o;
}

IndirectObjectOptions expecting(ObjectId id) {
    IndirectObjectOptions o;
    o.expected_id = id;
    return o;
}

IndirectObjectOptions resolving(const ObjectLookup* lookup, SeenObjects* seen) {
    IndirectObjectOptions o;
    o.lookup = lookup;
    o.seen = seen;
    return o;
}

IndirectObjectOptions recovering(bool allowed, std::optional<std::size_t> window = std::nullopt) {
    IndirectObjectOptions o;
    o.recovery_allowed = allowed;
    o.window = window;
    return o;
}

}  // namespace

TEST(Parser, ScalarsAndKeywords) {
    EXPECT_EQ(value_of("null"), PdfObject::null());
    EXPECT_EQ(value_of("true"), PdfObject::boolean(true));
    EXPECT_EQ(value_of("+.5"), PdfObject::real(0.5f));
    EXPECT_EQ(value_of("5."), PdfObject::real(5.0f));
    EXPECT_EQ(value_of("-.5"), PdfObject::real(-0.5f));
    EXPECT_EQ(value_of("5"), PdfObject::integer(5));
    EXPECT_EQ(value_of("-0"), PdfObject::integer(0));
    EXPECT_EQ(value_of("9223372036854775807"), PdfObject::integer(INT64_MAX));
    EXPECT_EQ(value_of("-9223372036854775808"), PdfObject::integer(INT64_MIN));
    EXPECT_FALSE(parse_value("9223372036854775808", kNestingBudget).matched());
    EXPECT_EQ(value_of("0.1"), PdfObject::real(0.1f));  // nearest single-precision value
    EXPECT_EQ(value_of("1e"), PdfObject::integer(1));   // no exponent form

    // Keywords match as prefixes; numbers need no delimiter.
    auto nullx = parse_value("nullx", kNestingBudget);
    ASSERT_TRUE(nullx.matched());
    EXPECT_EQ(nullx.rest, "x");
    auto twelve = parse_value("12abc", kNestingBudget);
    EXPECT_EQ(twelve.value, PdfObject::integer(12));
    EXPECT_EQ(twelve.rest, "abc");
}

TEST(Parser, HugeAndTinyRealsSaturate) {
    std::string big = "1" + std::string(60, '0') + ".0";
    EXPECT_EQ(value_of(big), PdfObject::real(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(value_of("-" + big), PdfObject::real(-std::numeric_limits<float>::infinity()));
    EXPECT_EQ(value_of("0." + std::string(60, '0') + "1"), PdfObject::real(0.0f));
}

TEST(Parser, References) {
    EXPECT_EQ(value_of("12 0 R"), PdfObject::reference(12, 0));
    EXPECT_EQ(value_of("1 0R"), PdfObject::reference(1, 0));
    EXPECT_EQ(value_of("12%c\n0 R"), PdfObject::reference(12, 0));
    EXPECT_EQ(value_of("1 2 x"), PdfObject::integer(1));
    EXPECT_EQ(value_of("-1 0 R"), PdfObject::integer(-1));
    EXPECT_EQ(value_of("4294967296 0 R"), PdfObject::integer(4294967296));  // number beyond 32 bits
    EXPECT_EQ(value_of("1 65536 R"), PdfObject::integer(1));                // generation beyond 16 bits
}

TEST(Parser, LiteralStrings) {
    struct Case {
        std::string input;
        std::string bytes;
    } cases[] = {
        {"(a(b)c)", "a(b)c"},
        {"(a\\)b)", "a)b"},
        {"(\\101\\0\\777\\400)", std::string("A\0\xFF\0", 4)},
        {"(ab\\\ncd)", "abcd"},
        {"(ab\\\r\ncd)", "abcd"},
        {"(x\r\ny)", "x\r\ny"},
        {"(x\ry)", "x\ry"},
        {"(\\n\\r\\t\\b\\f\\x)", "\n\r\t\b\fx"},
        {"(\\1234)", "S4"},
        {"()", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(string_bytes(value_of(c.input)), c.bytes) << c.input;
    for (std::string bad : {"(abc", "(ab\\", "(a(b)", ")"}) {
        EXPECT_FALSE(parse_literal_string(bad).matched()) << bad;
    }
}

TEST(Parser, LiteralStringNestingLimit) {
    auto nested = [](int levels) {
        return "(" + std::string(levels, '(') + "x" + std::string(levels, ')') + ")";
    };
    EXPECT_TRUE(parse_literal_string(nested(100)).matched());
    EXPECT_FALSE(parse_literal_string(nested(101)).matched());
}

TEST(Parser, HexStringsAndNames) {
    EXPECT_EQ(string_bytes(value_of("<41 4 2>")), "AB");
    EXPECT_EQ(string_bytes(value_of("<ABC>")), "\xAB\xC0");
    EXPECT_EQ(value_of("<>"), PdfObject::string("", PdfStringFormat::Hexadecimal));
    EXPECT_FALSE(parse_value("<4G>", kNestingBudget).matched());
    EXPECT_FALSE(parse_value("<41%c\n>", kNestingBudget).matched());

    EXPECT_EQ(value_of("/A#42C"), PdfObject::name("ABC"));
    auto partial = parse_name("/A#4");
    EXPECT_EQ(partial.value, "A");
    EXPECT_EQ(partial.rest, "#4");
    EXPECT_EQ(value_of("/ x"), PdfObject::name(""));
    EXPECT_EQ(value_of("/"), PdfObject::name(""));
    EXPECT_EQ(value_of("/a\x80z"), PdfObject::name("a\x80z"));
    EXPECT_EQ(value_of("/a#00"), PdfObject::name(std::string("a\0", 2)));
}

TEST(Parser, ArraysAndDictionaries) {
    PdfArray expected{PdfObject::reference(1, 0), PdfObject::integer(2)};
    EXPECT_EQ(value_of("[1 0 R 2]"), PdfObject(expected));
    EXPECT_EQ(value_of("[1 2/A(x)]"), PdfObject(PdfArray{PdfObject::integer(1), PdfObject::integer(2),
                                                         PdfObject::name("A"), PdfObject::string("x")}));
    EXPECT_FALSE(parse_value("[-1 0 R]", kNestingBudget).matched());
    EXPECT_FALSE(parse_value("[nulls]", kNestingBudget).matched());

    PdfObject dict = value_of("<</Type/Page/Count 3>>");
    ASSERT_TRUE(dict.is_dictionary());
    EXPECT_EQ(*dict.if_dictionary()->find("Count"), PdfObject::integer(3));

    PdfObject twice = value_of("<</A 1/B 2/A 3>>");
    const PdfDictionary& d = *twice.if_dictionary();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d.entry(0).first, "A");
    EXPECT_EQ(d.entry(0).second, PdfObject::integer(3));
    EXPECT_FALSE(parse_value("<</A>>", kNestingBudget).matched());
    EXPECT_FALSE(parse_value("<</A#4 1>>", kNestingBudget).matched());
}

TEST(Parser, NestingBudgetIsFatal) {
    auto nested = [](int levels, const std::string& inner) {
        return std::string(levels, '[') + inner + std::string(levels, ']');
    };
    auto object = [](const std::string& body) { return "1 0 obj " + body + " endobj"; };
    EXPECT_TRUE(parse_indirect_object(object(nested(100, "1")), {}).has_value());
    auto too_deep = parse_indirect_object(object(nested(101, "")), at_offset(77));
    ASSERT_FALSE(too_deep.has_value());
    ASSERT_NE(too_deep.error().get_if<PdfObjectError::IndirectObject>(), nullptr);
    EXPECT_EQ(too_deep.error().get_if<PdfObjectError::IndirectObject>()->offset, 77u);

    // A direct object (object stream member) reaches the limit one level earlier.
    EXPECT_TRUE(parse_direct_object(nested(99, "1"), kNestingBudget).matched());
    EXPECT_TRUE(parse_direct_object(nested(100, "1"), kNestingBudget).fatal());
    // A huge nesting ends quickly with a fatal failure rather than deep recursion.
    EXPECT_TRUE(parse_direct_object(std::string(1'000'000, '['), kNestingBudget).fatal());
    // An empty dictionary at the limit is accepted; one with an entry is not.
    EXPECT_TRUE(parse_indirect_object(object(std::string(100, '[') + "<<>>" + std::string(100, ']')), {}));
}

TEST(Parser, IndirectObjectsWithoutStreams) {
    auto plain = parse_indirect_object("1 0 obj 42", {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->object, PdfObject::integer(42));
    EXPECT_EQ(parse_indirect_object("1 0 obj 42 endobj junk", {})->object, PdfObject::integer(42));
    EXPECT_EQ(parse_indirect_object("1 0 obj nulls endobj", {})->object, PdfObject::null());

    auto mismatch = parse_indirect_object("1 1 obj null endobj", expecting(ObjectId{1, 0}));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind(), PdfObjectErrorKind::ObjectIdMismatch);
    for (std::string bad : {"1 0 ob 1", "1 65536 obj 1", "x 0 obj 1", "1 0 obj ]"}) {
        auto r = parse_indirect_object(bad, at_offset(5));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind(), PdfObjectErrorKind::IndirectObject) << bad;
    }
}

TEST(Parser, StreamsWithDirectAndIndirectLength) {
    auto direct = parse_indirect_object("0 0 obj<</Length 5>>stream\r\nhello\r\nendstream\nendobj", {});
    ASSERT_TRUE(direct);
    ASSERT_TRUE(direct->object.is_stream());
    EXPECT_EQ(direct->object.if_stream()->content, "hello");
    EXPECT_FALSE(direct->object.if_stream()->content_start.has_value());

    EXPECT_EQ(parse_indirect_object("1 0 obj<</Length 5>>stream \t\nhello\nendstream", {})
                  ->object.if_stream()
                  ->content,
              "hello");

    ObjectLookup lookup = [](ObjectId id, SeenObjects& seen) -> PdfResult<PdfObject> {
        seen.insert(id);
        if (id == ObjectId{7, 0}) return PdfObject::integer(5);
        return std::unexpected(PdfObjectError{PdfObjectError::MissingXrefEntry{}});
    };
    SeenObjects seen;
    auto indirect =
        parse_indirect_object("1 0 obj<</Length 7 0 R>>stream\nhello\nendstream", resolving(&lookup, &seen));
    ASSERT_TRUE(indirect);
    const PdfStream& s = *indirect->object.if_stream();
    EXPECT_EQ(s.content, "hello");
    EXPECT_EQ(*s.dictionary.find("Length"), PdfObject::integer(5));  // now direct
    EXPECT_EQ(seen.count(ObjectId{7, 0}), 1u);

    // A dictionary followed by "stream" without an end of line is a plain dictionary.
    EXPECT_TRUE(parse_indirect_object("1 0 obj<</Length 5>>stream hello", {})->object.is_dictionary());
}

TEST(Parser, UnknownLengthLeavesContentStart) {
    ObjectLookup failing = [](ObjectId, SeenObjects&) -> PdfResult<PdfObject> {
        return std::unexpected(PdfObjectError{PdfObjectError::MissingXrefEntry{}});
    };
    for (std::string length : {"", "/Length 5.0", "/Length 9 0 R"}) {
        std::string input = "1 0 obj<<" + length + ">>stream\nhello\nendstream endobj";
        SeenObjects seen;
        auto r = parse_indirect_object(input, resolving(&failing, &seen));
        ASSERT_TRUE(r) << input;
        const PdfStream& s = *r->object.if_stream();
        EXPECT_TRUE(s.content.empty());
        ASSERT_TRUE(s.content_start.has_value());
        EXPECT_EQ(*s.content_start, input.find("hello"));
    }
    auto negative = parse_indirect_object("1 0 obj<</Length -1>>stream\nhello\nendstream", at_offset(3));
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().kind(), PdfObjectErrorKind::IndirectObject);
}

TEST(Parser, WrongLengthRecoveredByObjectBoundary) {
    CaptureSink capture;
    const std::string object = "1 0 obj<</Length 10>>stream\nhello\nendstream\nendobj\n";
    const std::string next = "2 0 obj null endobj\n";
    const std::string input = object + next;
    IndirectObjectOptions options = recovering(true, next.size());
    auto r = parse_indirect_object(input, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->object.if_stream()->content, "hello");
    EXPECT_EQ(*r->object.if_stream()->dictionary.find("Length"), PdfObject::integer(5));
    EXPECT_TRUE(
        capture.contains(Level::Warn, "kestrum::parser",
                         "Stream Length is 10, but the unambiguous object boundary gives 5 bytes; using "
                         "the recovered length."));

    // Without recovery, or with two boundaries inside the window: failure.
    EXPECT_FALSE(parse_indirect_object(input, recovering(false, next.size())));
    const std::string twice = "1 0 obj<</Length 10>>stream\nhello\nendstream\nendobj\nx\nendstream\nendobj\n";
    EXPECT_FALSE(parse_indirect_object(twice, recovering(true)));
}

TEST(Parser, LengthBeyondWindowIsRecovered) {
    // The declared length would swallow the next object: the boundary wins.
    const std::string object = "1 0 obj<</Length 30>>stream\nhello\nendstream\nendobj\n";
    const std::string next = "2 0 obj<</Length 3>>stream\nabc\nendstream\nendobj\n";
    auto r = parse_indirect_object(object + next, recovering(true, next.size()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->object.if_stream()->content, "hello");
}

TEST(Parser, SpaceAndComments) {
    EXPECT_EQ(skip_space(" \t\r\n\f%comment\n  x"), "x");
    EXPECT_EQ(skip_space("%no end of line"), "%no end of line");
    EXPECT_EQ(parse_eol("\r\nx").rest, "x");
    EXPECT_EQ(parse_eol("\rx").rest, "x");
    EXPECT_FALSE(parse_eol("x").matched());
}
