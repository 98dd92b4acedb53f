#include "core/pades/raw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/pades/incremental.h"
#include "kestrum/filters.h"
#include "pades_test_util.h"

using namespace core::pades;
using namespace pades_test;
using kestrum::ObjectId;
using kestrum::PdfXrefEntry;

namespace {

// A file of hand-written object texts, with a cross-reference table set by
// hand (so that entries may point at wrong places on purpose).
struct HandFile {
    std::string bytes = "%PDF-1.7\n";
    kestrum::PdfObjectDocument doc = kestrum::new_pdf_object_document();

    std::uint32_t add(std::uint32_t number, std::uint16_t generation, const std::string& text) {
        const auto offset = static_cast<std::uint32_t>(bytes.size());
        bytes += text;
        kestrum::pdf_xref_insert(doc.reference_table, number, PdfXrefEntry::normal(offset, generation));
        return offset;
    }
};

std::string text_of(const std::optional<RawObjectText>& t) {
    if (!t) return "<none>";
    return t->buffer->substr(t->start);
}

std::string span_text(const RawDictSpans& spans, std::size_t i) {
    const RawDictSpan& s = spans.entries[i];
    return spans.buffer->substr(s.value_start, s.value_end - s.value_start);
}

const std::string* raw_value(const RawDictionary& d, const std::string& key) {
    for (const RawEntry& e : d.entries)
        if (e.key == key) return std::get_if<Bytes>(&e.value);
    return nullptr;
}

const PdfObject* object_value(const RawDictionary& d, const std::string& key) {
    for (const RawEntry& e : d.entries)
        if (e.key == key) return std::get_if<PdfObject>(&e.value);
    return nullptr;
}

}  // namespace

TEST(RawObjects, ReadsOwnBodies) {
    HandFile f;
    f.add(1, 0, "1 0 obj\n<</A 1>>\nendobj\n");
    f.add(2, 0, "2 0 % note\nobj<</B 2>>endobj\n");
    f.add(3, 0, "3 0obj<</C 3>>endobj\n");
    f.add(4, 0, "4 0 obj\n<</Length 12>>stream\nxx endobj yy\nendstream\nendobj\n");
    f.add(12, 0, "12 0 obj\n7\nendobj\n");
    f.add(5, 0, "13 0 obj\n7\nendobj\n");
    f.add(9, 0, "9 0 obj\n<</Last true>>");
    kestrum::pdf_xref_insert(f.doc.reference_table, 10, PdfXrefEntry::free_entry());
    RawObjectReader reader(f.bytes, f.doc);

    struct Case {
        std::uint32_t number;
        std::uint16_t generation;
        std::string body;
    };
    const std::vector<Case> cases = {
        {1, 0, "\n<</A 1>>\n"},
        {2, 0, "<</B 2>>"},
        {3, 0, "<</C 3>>"},
        {4, 0, "\n<</Length 12>>stream\nxx "},  // the data's "endobj" ends the body
        {12, 0, "\n7\n"},
        {12, 1, "<none>"},           // wrong generation
        {5, 0, "<none>"},            // the offset names object 13
        {9, 0, "\n<</Last true>>"},  // no "endobj": to the end
        {10, 0, "<none>"},
        {11, 0, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(parse_raw_indirect_object(reader, c.number, c.generation)), c.body) << c.number;

    // The stream's dictionary spans are untouched by the cut.
    auto spans = raw_dict_spans(*parse_raw_indirect_object(reader, 4, 0));
    ASSERT_TRUE(spans);
    EXPECT_EQ(span_text(*spans, 0), "12");
}

TEST(RawObjects, ReadsInsideObjectStreams) {
    HandFile f;
    const std::string members = "<</A 1>> <</B 2>>" + std::string(300, ' ');
    // Odd count: the last number (34) is ignored; 33 starts at the content's end.
    const std::string header = "30 0 31 9 33 " + std::to_string(members.size()) + " 34";
    PdfDictionary stream_dict =
        dict({{"Type", PdfObject::name("ObjStm")},
              {"N", PdfObject::integer(3)},
              {"First", PdfObject::integer(static_cast<std::int64_t>(header.size()) + 1)}});
    kestrum::PdfStream stream{stream_dict, header + " " + members, true, std::nullopt};
    ASSERT_TRUE(kestrum::compress_pdf_stream(stream));
    ASSERT_TRUE(stream.dictionary.contains("Filter"));
    f.doc.objects[{20, 0}] = PdfObject(stream);
    for (std::uint32_t n : {30u, 31u, 32u, 33u, 34u})
        kestrum::pdf_xref_insert(f.doc.reference_table, n, PdfXrefEntry::compressed(20, 0));
    kestrum::pdf_xref_insert(f.doc.reference_table, 40,
                             PdfXrefEntry::compressed(21, 0));  // no such container
    RawObjectReader reader(f.bytes, f.doc);

    auto first = parse_raw_indirect_object(reader, 30, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->in_object_stream);
    EXPECT_TRUE(text_of(first).starts_with("<</A 1>> <</B 2>>"));
    EXPECT_TRUE(text_of(parse_raw_indirect_object(reader, 31, 0)).starts_with("<</B 2>>"));
    EXPECT_EQ(first->buffer, parse_raw_indirect_object(reader, 31, 0)->buffer);  // decoded once, shared
    EXPECT_FALSE(parse_raw_indirect_object(reader, 30, 1));
    EXPECT_FALSE(parse_raw_indirect_object(reader, 32, 0));  // not in the header
    EXPECT_FALSE(parse_raw_indirect_object(reader, 33, 0));  // starts at the content's end
    EXPECT_FALSE(parse_raw_indirect_object(reader, 34, 0));  // unpaired
    EXPECT_FALSE(parse_raw_indirect_object(reader, 40, 0));
    EXPECT_TRUE(reader.object_streams.contains(21));
    EXPECT_EQ(reader.object_streams.at(21), nullptr);

    // A header that is not numbers spoils every member.
    HandFile g;
    g.doc.objects[{20, 0}] =
        kestrum::PdfStream{dict({{"Type", PdfObject::name("ObjStm")}, {"First", PdfObject::integer(6)}}),
                           "30 0x <</A 1>>", true, std::nullopt};
    kestrum::pdf_xref_insert(g.doc.reference_table, 30, PdfXrefEntry::compressed(20, 0));
    RawObjectReader bad(g.bytes, g.doc);
    EXPECT_FALSE(parse_raw_indirect_object(bad, 30, 0));
}

TEST(RawObjects, DictionarySpans) {
    auto spans_of = [](const std::string& text) {
        return raw_dict_spans(RawObjectText{std::make_shared<const Bytes>(text), 0, false});
    };
    auto spans = spans_of(" % lead\n<</A#42 (a\\)b) /A#4 <0A> /R 1 0 R/N 1.0 /K true/D<</X[1 2]>>>>");
    ASSERT_TRUE(spans);
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t i = 0; i < spans->entries.size(); ++i)
        found.emplace_back(spans->entries[i].key, span_text(*spans, i));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"AB", "(a\\)b)"}, {"A#4", "<0A>"}, {"R", "1 0 R"},
        {"N", "1.0"},      {"K", "true"},   {"D", "<</X[1 2]>>"}};
    EXPECT_EQ(found, expected);

    for (const char* bad : {"<</A ((b)>>", "[1]", "<</A 1", "<</A >>", "<<1 2>>", "<</A <0A>>"})
        EXPECT_FALSE(spans_of(bad)) << bad;
}

TEST(RawObjects, SkippingValues) {
    struct Case {
        std::string text;
        std::optional<std::size_t> end;
    };
    const std::vector<Case> cases = {
        {"1 0 R]", 5},         {"1 0 Rx", 1},       {"1.0 0 R", 3},      {"12 %c\n 0 R", 10},
        {"/Name/Next", 5},     {"/ x", 1},          {"<41 42>", 7},      {"(a(b)c)d", 7},
        {"null]", 4},          {")", std::nullopt}, {"}", std::nullopt}, {"[1 %x", std::nullopt},
        {"<41", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(skip_raw_value(c.text, 0, 0), c.end) << c.text;

    const std::string arrays = std::string(65, '[') + std::string(65, ']');
    EXPECT_EQ(skip_raw_value(arrays, 0, 0), arrays.size());
    const std::string deeper = std::string(65, '[') + "1" + std::string(65, ']');
    EXPECT_FALSE(skip_raw_value(deeper, 0, 0));

    std::size_t cursor = 0;
    EXPECT_EQ(read_raw_unsigned("42 % c\n obj", cursor), 42u);
    EXPECT_EQ(cursor, 8u);
    cursor = 0;
    EXPECT_FALSE(read_raw_unsigned("x1", cursor));
    EXPECT_FALSE(read_raw_unsigned("99999999999999999999999", cursor));
    EXPECT_TRUE(is_pdf_delimiter('{'));
    EXPECT_FALSE(is_pdf_delimiter('#'));
}

TEST(RawUpdates, ChangedDictionaryKeepsTheStoredTextOfUnchangedValues) {
    const std::string text =
        "<</Type/Annot /Rect [0.50 1 2  3] /T (caf\\351) /N 5 /Gone 1 /Twice 1 /Twice 2>>";
    const RawObjectText raw{std::make_shared<const Bytes>(text), 0, false};
    const PdfObject old = dict({{"Type", PdfObject::name("Annot")},
                                {"Rect", PdfArray{PdfObject::real(0.5f), PdfObject::integer(1),
                                                  PdfObject::integer(2), PdfObject::integer(3)}},
                                {"T", PdfObject::string("caf\xE9")},
                                {"N", PdfObject::integer(5)},
                                {"Gone", PdfObject::integer(1)},
                                {"Twice", PdfObject::integer(2)}});
    PdfObject changed = old;
    changed.if_dictionary()->insert("N", PdfObject::integer(6));
    changed.if_dictionary()->remove("Gone");
    changed.if_dictionary()->insert("New", PdfObject::name("X"));
    changed.if_dictionary()->insert("Rect", PdfArray{PdfObject::real(0.5000001f), PdfObject::integer(1),
                                                     PdfObject::integer(2), PdfObject::integer(3)});

    EXPECT_TRUE(std::holds_alternative<RawUnchanged>(raw_object_update(old, old, raw, false)));
    auto update = raw_object_update(old, changed, raw, false);
    ASSERT_TRUE(std::holds_alternative<RawDictionary>(update));
    const RawDictionary& patched = std::get<RawDictionary>(update);
    std::vector<std::string> keys;
    for (const RawEntry& e : patched.entries) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Rect", "T", "N", "Twice", "New"}));
    EXPECT_EQ(*raw_value(patched, "Type"), "/Annot");
    EXPECT_EQ(*raw_value(patched, "Rect"), "[0.50 1 2  3]");
    EXPECT_EQ(*raw_value(patched, "T"), "(caf\\351)");
    EXPECT_EQ(*raw_value(patched, "Twice"), "2");
    EXPECT_EQ(*object_value(patched, "N")->if_integer(), 6);
    EXPECT_FALSE(patched.stream);

    // Text from inside an object stream of an encrypted file is not reused.
    const RawObjectText packed{raw.buffer, 0, true};
    const RawDictionary from_stream = std::get<RawDictionary>(raw_object_update(old, changed, packed, true));
    for (const RawEntry& e : from_stream.entries)
        EXPECT_TRUE(std::holds_alternative<PdfObject>(e.value)) << e.key;
    EXPECT_TRUE(raw_value(std::get<RawDictionary>(raw_object_update(old, changed, packed, false)), "Type"));

    // A change of kind replaces the object.
    auto replaced = raw_object_update(old, PdfArray{}, raw, false);
    ASSERT_TRUE(std::holds_alternative<PdfObject>(replaced));
}

TEST(RawUpdates, StreamsKeepTheirStoredBytesWhenTheContentIsTheSame) {
    const std::string content = "0 0 1 rg 10 10 50 50 re f " + std::string(200, ' ');
    const PdfObject old =
        kestrum::PdfStream{dict({{"Length", PdfObject::integer(226)}}), content, true, std::nullopt};
    // The changed document recompressed the same content and added a key.
    kestrum::PdfStream recompressed{dict({{"Extra", PdfObject::integer(1)}}), content, true, std::nullopt};
    ASSERT_TRUE(kestrum::compress_pdf_stream(recompressed));
    ASSERT_TRUE(recompressed.dictionary.contains("Filter"));
    auto update = raw_object_update(old, PdfObject(recompressed), std::nullopt, false);
    ASSERT_TRUE(std::holds_alternative<RawDictionary>(update));
    const RawDictionary& same = std::get<RawDictionary>(update);
    EXPECT_EQ(same.stream, content);
    EXPECT_FALSE(object_value(same, "Filter"));
    EXPECT_FALSE(object_value(same, "Length"));
    EXPECT_TRUE(object_value(same, "Extra"));

    kestrum::PdfStream changed{dict({}), "1 0 0 rg", true, std::nullopt};
    const RawDictionary replaced_content =
        std::get<RawDictionary>(raw_object_update(old, PdfObject(changed), std::nullopt, false));
    EXPECT_EQ(replaced_content.stream, "1 0 0 rg");
}

// A whole road: an original file with object streams made by qpdf, a changed
// copy of its document, the changed objects found and appended.
TEST(RawUpdates, ChangedObjectsOfAQpdfFile) {
    const std::string plain = write_temp("plain", one_page_file(kestrum::kXrefKindTable));
    const std::string packed = unique_path("packed");
    int status = 0;
    const std::string report =
        run("qpdf --object-streams=generate '" + plain + "' '" + packed + "'", &status);
    ASSERT_EQ(status, 0) << report;
    const std::string original = read_file(packed);
    auto old_doc = parse(original);
    auto changed = parse(original);
    const ObjectId info = *changed.trailer.find("Info")->if_reference();
    changed.objects.at(info).if_dictionary()->insert("Title", PdfObject::string("After"));

    RawObjectReader reader(original, old_doc);
    auto objects = save_changed_objects(reader, changed, false);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].number, info.number);

    IncrementalBase base{original, std::nullopt, old_doc.trailer, old_doc.max_object_number, std::nullopt};
    auto updated = build_incremental_update(base, objects);
    ASSERT_TRUE(updated) << core::display(updated.error());
    EXPECT_TRUE(updated->starts_with(original));
    EXPECT_EQ(qpdf_problems(*updated), "");
    EXPECT_EQ(parse(*updated).objects.at(info).if_dictionary()->find("Title")->if_string()->bytes, "After");

    // Appended in place, the same section.
    std::string buffer = original;
    ASSERT_TRUE(append_incremental_section(buffer, base, objects));
    EXPECT_EQ(buffer, *updated);
    IncrementalBase broken = base;
    std::string no_xref = "%PDF-1.7\n";
    EXPECT_FALSE(append_incremental_section(no_xref, broken, objects));
    EXPECT_EQ(no_xref, "%PDF-1.7\n");
}

namespace {

std::string hex_of(const std::string& bytes) {
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Signs the placeholder of `bytes` in place with a fresh self-signed
// certificate: /ByteRange around /Contents, a detached CMS signature.
bool sign_placeholder(std::string& bytes, std::string* why) {
    const std::size_t range = bytes.rfind("/ByteRange [");
    const std::size_t contents = bytes.rfind("/Contents <");
    if (range == std::string::npos || contents == std::string::npos) return false;
    const std::size_t a = contents + 10;
    const std::size_t b = bytes.find('>', a) + 1;
    char text[64];
    std::snprintf(text, sizeof text, "[0 %010zu %010zu %010zu]", a, b, bytes.size() - b);
    bytes.replace(range + 11, std::strlen(text), text);

    const std::string key = unique_path("key", ".pem");
    const std::string cert = unique_path("cert", ".pem");
    const std::string data = unique_path("data", ".bin");
    const std::string signature = unique_path("sig", ".der");
    std::ofstream(data, std::ios::binary) << bytes.substr(0, a) << bytes.substr(b);
    int status = 0;
    *why = run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Velto -days 2 -keyout '" + key +
                   "' -out '" + cert + "' && openssl cms -sign -binary -md sha256 -in '" + data +
                   "' -signer '" + cert + "' -inkey '" + key + "' -outform DER -out '" + signature + "'",
               &status);
    if (status != 0) return false;
    const std::string hex = hex_of(read_file(signature));
    if (hex.size() > b - a - 2) return false;
    bytes.replace(a + 1, hex.size(), hex);
    return true;
}

}  // namespace

// A signature made over the first revision still verifies after a raw-
// preserving update appended by the engine.
TEST(RawUpdates, SignatureStillVerifiesAfterAnUpdate) {
    const std::string unsigned_file = one_page_file(kestrum::kXrefKindTable);
    auto doc = parse(unsigned_file);
    RawDictionary signature;
    signature.entries = {{"Type", PdfObject::name("Sig")},
                         {"Filter", PdfObject::name("Adobe.PPKLite")},
                         {"SubFilter", PdfObject::name("adbe.pkcs7.detached")},
                         {"ByteRange", std::string("[0 0000000000 0000000000 0000000000]")},
                         {"Contents", "<" + std::string(8192, '0') + ">"},
                         {"M", PdfObject::string("D:20260101120000Z")}};
    PdfObject page = doc.objects.at({3, 0});
    page.if_dictionary()->insert("Annots", PdfArray{PdfObject::reference(7, 0)});
    PdfObject catalog = doc.objects.at({1, 0});
    catalog.if_dictionary()->insert("AcroForm", dict({{"Fields", PdfArray{PdfObject::reference(7, 0)}},
                                                      {"SigFlags", PdfObject::integer(3)}}));
    const PdfObject widget = dict({{"Type", PdfObject::name("Annot")},
                                   {"Subtype", PdfObject::name("Widget")},
                                   {"FT", PdfObject::name("Sig")},
                                   {"T", PdfObject::string("Signature1")},
                                   {"V", PdfObject::reference(6, 0)},
                                   {"P", PdfObject::reference(3, 0)},
                                   {"F", PdfObject::integer(132)},
                                   {"Rect", PdfArray{PdfObject::integer(0), PdfObject::integer(0),
                                                     PdfObject::integer(0), PdfObject::integer(0)}}});
    IncrementalBase base{unsigned_file, std::nullopt, doc.trailer, 7, ObjectId{6, 0}};
    const std::vector<IncrementalObject> signing = {
        {1, 0, catalog}, {3, 0, page}, {6, 0, signature}, {7, 0, widget}};
    auto signed_bytes = build_incremental_update(base, signing);
    ASSERT_TRUE(signed_bytes);
    std::string why;
    ASSERT_TRUE(sign_placeholder(*signed_bytes, &why)) << why;
    const std::string signed_path = write_temp("signed", *signed_bytes);
    const std::string first_check = run("pdfsig '" + signed_path + "'");
    ASSERT_NE(first_check.find("Signature is Valid"), std::string::npos) << first_check;

    // Change the title through the object model and append the change.
    auto old_doc = parse(*signed_bytes);
    auto changed = parse(*signed_bytes);
    changed.objects.at({5, 0}).if_dictionary()->insert("Title", PdfObject::string("After signing"));
    RawObjectReader reader(*signed_bytes, old_doc);
    const auto objects = save_changed_objects(reader, changed, false);
    ASSERT_EQ(objects.size(), 1u);
    IncrementalBase signed_base{*signed_bytes, std::nullopt, old_doc.trailer, old_doc.max_object_number,
                                std::nullopt};
    auto updated = build_incremental_update(signed_base, objects);
    ASSERT_TRUE(updated);
    ASSERT_TRUE(updated->starts_with(*signed_bytes));
    EXPECT_EQ(qpdf_problems(*updated), "");
    const std::string second_check = run("pdfsig '" + write_temp("updated", *updated) + "'");
    EXPECT_NE(second_check.find("Signature is Valid"), std::string::npos) << second_check;
}

// In a protected file the stored cipher text of an unchanged string is kept,
// and a new string is encrypted with the object's key.
TEST(RawUpdates, ProtectedFileKeepsStoredCipherText) {
    for (const std::string& method : {std::string("256"), std::string("128 --use-aes=n")}) {
        const std::string plain = write_temp("plain", one_page_file(kestrum::kXrefKindTable));
        const std::string locked = unique_path("locked");
        int status = 0;
        const std::string report =
            run("qpdf --allow-weak-crypto --encrypt u o " + method + " -- '" + plain + "' '" + locked + "'",
                &status);
        ASSERT_EQ(status, 0) << report;
        const std::string original = read_file(locked);
        auto old_doc = parse(original, "u");
        auto changed = parse(original, "u");
        ASSERT_TRUE(old_doc.encryption_state);
        const ObjectId info = *changed.trailer.find("Info")->if_reference();
        changed.objects.at(info).if_dictionary()->insert("Author", PdfObject::string("Someone"));

        RawObjectReader reader(original, old_doc);
        auto objects = save_changed_objects(reader, changed, true);
        ASSERT_EQ(objects.size(), 1u) << method;
        const RawDictionary* patched = std::get_if<RawDictionary>(&objects[0].body);
        ASSERT_TRUE(patched);
        const std::string* title = raw_value(*patched, "Title");
        ASSERT_TRUE(title);
        EXPECT_NE(original.find(*title), std::string::npos);  // the stored cipher text itself

        IncrementalBase base{original, old_doc.encryption_state, old_doc.trailer, old_doc.max_object_number,
                             std::nullopt};
        auto updated = build_incremental_update(base, objects);
        ASSERT_TRUE(updated) << core::display(updated.error());
        EXPECT_TRUE(updated->starts_with(original));
        EXPECT_EQ(qpdf_problems(*updated, "u"), "") << method;
        auto reread = parse(*updated, "u");
        const PdfDictionary& now = *reread.objects.at(info).if_dictionary();
        EXPECT_EQ(now.find("Title")->if_string()->bytes, "Before") << method;
        EXPECT_EQ(now.find("Author")->if_string()->bytes, "Someone") << method;
    }
}

// Damaged stored text: reading and span finding answer nothing or a span
// inside the buffer, never more.
TEST(RawObjects, DamagedTextIsReadSafely) {
    HandFile f;
    const std::string objects[] = {"1 0 obj\n<</A (x\\)y) /B [1 0 R <41>] /C<</D 2>> /E true>>\nendobj\n",
                                   "2 0 obj\n<</Length 4>>stream\nabcd\nendstream\nendobj\n"};
    const std::string clean = f.bytes + objects[0] + objects[1];
    std::uint32_t state = 777;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        HandFile g;
        g.bytes = clean;
        for (int k = 0; k < 1 + round % 4; ++k)
            g.bytes[next() % g.bytes.size()] = static_cast<char>(next() >> 8);
        if (round % 5 == 0) g.bytes.resize(9 + next() % (g.bytes.size() - 9));
        kestrum::pdf_xref_insert(g.doc.reference_table, 1, PdfXrefEntry::normal(9, 0));
        kestrum::pdf_xref_insert(g.doc.reference_table, 2,
                                 PdfXrefEntry::normal(static_cast<std::uint32_t>(9 + objects[0].size()), 0));
        RawObjectReader reader(g.bytes, g.doc);
        for (std::uint32_t n : {1u, 2u}) {
            auto text = parse_raw_indirect_object(reader, n, 0);
            if (!text) continue;
            if (auto spans = raw_dict_spans(*text)) {
                for (const RawDictSpan& s : spans->entries) {
                    ASSERT_LE(s.value_start, s.value_end);
                    ASSERT_LE(s.value_end, spans->length);
                }
            }
        }
    }
}
