#include "core/saved_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/document_writer.h"
#include "core/pades/incremental.h"
#include "kestrum/reader.h"

using namespace core;
using kestrum::ObjectId;
using kestrum::PdfObject;

namespace {

struct Obj {
    std::uint32_t number;
    std::uint16_t generation;
    std::string text;  // the whole object, header included
};

// A file of hand-written objects with one subsection per object.
std::string file_of(const std::vector<Obj>& objects) {
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (const Obj& o : objects) {
        offsets.push_back(out.size());
        out += o.text;
    }
    const std::size_t xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%u 1\n%010zu %05u n \n", objects[i].number, offsets[i],
                      static_cast<unsigned>(objects[i].generation));
        out += line;
    }
    out += "trailer\n<</Size 40>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

SavedObjectIndex index_of(std::string bytes) {
    return read_saved_objects_index(std::make_shared<const std::string>(std::move(bytes)));
}

std::string data_of(const SavedObjectIndex& index, const std::optional<SavedStream>& s) {
    if (!s) return "<none>";
    return index.bytes->substr(s->data_start, s->data_end - s->data_start);
}

FdfValue parse(const std::string& text) {
    FdfCursor c{text, 0};
    auto v = parse_fdf_object(c);
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error());
    return v ? *v : FdfValue{};
}

}  // namespace

TEST(SavedValues, ParsesPdfSyntax) {
    struct Case {
        std::string text;
        FdfValue value;
    };
    using V = FdfValue;
    const std::vector<Case> cases = {
        {" %c\n null", V{V::Null{}}},
        {"true", V{true}},
        {"-3.5", V{-3.5}},
        {"+.5", V{0.5}},
        {"12 0 obj", V{12.0}},
        {"(a\\)b\\101\\\nc(d))", V{V::String{"a)bAc(d)"}}},
        {"<41 4>", V{V::String{"A@"}}},
        {"/A#42#4", V{V::Name{"AB#4"}}},
        {"[1 2 0 R]", V{V::Array{V{1.0}, V{V::Reference{2, 0}}}}},
        {"<</A 1/A 2>>", V{V::Dictionary{{"A", V{1.0}}, {"A", V{2.0}}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.value) << c.text;

    struct Bad {
        std::string text;
        const char* error;
    };
    const std::vector<Bad> bad = {
        {std::string(66, '[') + std::string(66, ']'), "objets trop imbriqués"},
        {"1.2.3", "nombre invalide"},
        {"-", "nombre invalide"},
        {"(abc", "chaîne non fermée"},
        {"<4G>", "chaîne hexadécimale invalide"},
        {"bogus", "objet invalide"},
        {"", "fin des données inattendue"},
    };
    for (const Bad& b : bad) {
        FdfCursor c{b.text, 0};
        auto v = parse_fdf_object(c);
        ASSERT_FALSE(v) << b.text;
        EXPECT_EQ(v.error(), b.error) << b.text;
    }
    EXPECT_TRUE(parse(std::string(65, '[') + std::string(65, ']')).value.index() == 5);

    FdfCursor c{" %x\n 123 R", 0};
    EXPECT_EQ(fdf_skip_whitespace_and_comments(c), 123u);
    EXPECT_EQ(c.position, 8u);
    FdfCursor eleven{"12345678901", 0};
    EXPECT_FALSE(fdf_skip_whitespace_and_comments(eleven));
    EXPECT_EQ(eleven.position, 0u);
}

TEST(SavedValues, ConvertsToObjects) {
    using V = FdfValue;
    EXPECT_EQ(pdf_object_from_raw(V{3.0}), PdfObject::integer(3));
    EXPECT_EQ(pdf_object_from_raw(V{1e16}), PdfObject::real(1e16f));
    EXPECT_EQ(pdf_object_from_raw(V{2.5}), PdfObject::real(2.5f));
    EXPECT_EQ(pdf_object_from_raw(V{V::String{"ab"}}),
              PdfObject::string("ab", kestrum::PdfStringFormat::Hexadecimal));
    EXPECT_EQ(pdf_object_from_raw(V{V::Reference{4, 1}}), PdfObject::reference(4, 1));

    const kestrum::PdfDictionary d =
        pdf_dictionary_from_raw(std::get<V::Dictionary>(parse("<</A 1 /B [/N (s)] /A 2>>").value));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d.entry(0).first, "A");
    EXPECT_EQ(*d.find("A"), PdfObject::integer(2));
    EXPECT_EQ(*d.find("B"),
              PdfObject(kestrum::PdfArray{PdfObject::name("N"),
                                          PdfObject::string("s", kestrum::PdfStringFormat::Hexadecimal)}));

    EXPECT_TRUE(raw_dictionary_has_filter(std::get<V::Dictionary>(parse("<</DecodeParms null>>").value)));
    EXPECT_TRUE(raw_dictionary_has_filter(std::get<V::Dictionary>(parse("<</Filter/FlateDecode>>").value)));
    EXPECT_FALSE(raw_dictionary_has_filter(std::get<V::Dictionary>(parse("<</Filters 1>>").value)));
}

TEST(SavedStreams, FramingAndLength) {
    const std::string data = "0123456789AB";  // 12 bytes
    const std::vector<Obj> objects = {
        {1, 0, "1 0 obj\n<</Length 12>>stream\n" + data + "\nendstream\nendobj\n"},
        {2, 0, "2 0 obj\n<</Length 12>>stream \n" + data + "\nendstream\nendobj\n"},
        {3, 0, "3 0 obj\n<</Length 12>>stream\r" + data + "\nendstream\nendobj\n"},
        {4, 0, "4 0 obj\n<</Length 12>>stream\r\n" + data + "\r\nendstream\nendobj\n"},
        {5, 0, "5 0 obj 12 endobj\n"},
        {6, 0, "6 0 obj\n<</Length 5 0 R>>\nstream\n" + data + "endstream\nendobj\n"},
        {7, 0, "7 0 obj\n<</Length 12.0>>stream\n" + data + "\nendstream\nendobj\n"},
        {8, 0, "8 0 obj\n<</Length 12.5>>stream\n" + data + "\nendstream\nendobj\n"},
        {9, 0, "9 0 obj\n<</Length -1>>stream\n" + data + "\nendstream\nendobj\n"},
        {10, 0, "10 0 obj\n<</Length 12>>stream\n" + data + "%c\nendstream\nendobj\n"},
        {11, 1, "11 0 obj\n<</Length 12>>stream\n" + data + "\nendstream\nendobj\n"},  // index says 1
        {12, 0, "12 0 obj\n<</Length 99999>>stream\n" + data + "\nendstream\nendobj\n"},
        {13, 0, "13 0 obj\n<</Length 1 /Length 12>>stream\n" + data + "\nendstream\nendobj\n"},
        {14, 0, "15 0 obj\n<</Length 12>>stream\n" + data + "\nendstream\nendobj\n"},  // wrong header
        {16, 0, "16 0 obj\n[/Length 12]stream\n" + data + "\nendstream\nendobj\n"},
        {17, 0, "17 0 objstream"},
    };
    const SavedObjectIndex index = index_of(file_of(objects));
    ASSERT_EQ(index.objects.size(), objects.size());
    EXPECT_EQ(max_saved_object_number(index), 17u);

    struct Case {
        std::uint32_t number;
        std::uint16_t generation;
        std::string data;
    };
    const std::vector<Case> cases = {
        {1, 0, data},      {2, 0, "<none>"},  {3, 0, data},     {4, 0, data},      {6, 0, data},
        {7, 0, data},      {8, 0, "<none>"},  {9, 0, "<none>"}, {10, 0, "<none>"}, {11, 0, "<none>"},
        {11, 1, "<none>"}, {12, 0, "<none>"}, {13, 0, data},    {14, 0, "<none>"}, {16, 0, "<none>"},
        {17, 0, "<none>"}, {30, 0, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data_of(index, read_saved_stream(index, c.number, c.generation)), c.data) << c.number;
    const auto first = read_saved_stream(index, 1, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->dictionary, (FdfValue::Dictionary{{"Length", FdfValue{12.0}}}));
}

TEST(SavedStreams, ReferencesStopAfterThirtyTwoHops) {
    std::vector<Obj> chain;
    for (std::uint32_t n = 1; n <= 40; ++n)
        chain.push_back({n, 0, std::to_string(n) + " 0 obj " + std::to_string(n + 1) + " 0 R endobj\n"});
    chain.push_back({41, 0, "41 0 obj 7 endobj\n"});
    chain.push_back({50, 0, "50 0 obj 50 0 R endobj\n"});
    const SavedObjectIndex index = index_of(file_of(chain));
    EXPECT_EQ(resolve_saved_value(index, FdfValue{FdfValue::Reference{10, 0}}), FdfValue{7.0});  // 31 hops
    EXPECT_FALSE(resolve_saved_value(index, FdfValue{FdfValue::Reference{1, 0}}));               // 40 hops
    EXPECT_FALSE(resolve_saved_value(index, FdfValue{FdfValue::Reference{50, 0}}));
    EXPECT_FALSE(resolve_saved_value(index, FdfValue{FdfValue::Reference{99, 0}}));
    EXPECT_EQ(resolve_saved_value(index, FdfValue{true}), FdfValue{true});
}

// Files written by the engine, then updated: the index follows /Prev (and
// the stream sections) and the newest section decides.
TEST(SavedIndex, FollowsEveryRevision) {
    for (std::uint8_t kind : {kestrum::kXrefKindTable, kestrum::kXrefKindStream}) {
        kestrum::PdfObjectDocument doc = kestrum::new_pdf_object_document();
        doc.reference_table.kind = kind;
        doc.objects[{1, 0}] = PdfObject::integer(1);
        doc.objects[{2, 0}] = kestrum::new_pdf_stream(kestrum::PdfDictionary(), "old data");
        doc.max_object_number = 2;
        const std::string original = write_pdf_document_bytes(doc).value();
        auto parsed = kestrum::parse_pdf_file(kestrum::new_pdf_reader(original));
        ASSERT_TRUE(parsed);

        pades::IncrementalBase base{original, std::nullopt, parsed->trailer, parsed->max_object_number + 1,
                                    std::nullopt};
        const std::uint32_t added = parsed->max_object_number + 1;
        const std::vector<pades::IncrementalObject> objects = {
            {2, 0, PdfObject(kestrum::new_pdf_stream(kestrum::PdfDictionary(), "new data"))},
            {added, 0, PdfObject::integer(5)}};
        auto updated = pades::build_incremental_update(base, objects);
        ASSERT_TRUE(updated);

        const SavedObjectIndex index = index_of("junk before the header\n" + *updated);
        ASSERT_TRUE(index.objects.contains(1));
        EXPECT_EQ(index.objects.at(2).offset, 23 + updated->find("2 0 obj", original.size()));
        EXPECT_EQ(data_of(index, read_saved_stream(index, 2, 0)), "new data");
        EXPECT_EQ(resolve_saved_value(index, FdfValue{FdfValue::Reference{added, 0}}), FdfValue{5.0});
        EXPECT_GE(max_saved_object_number(index), added);
    }
    EXPECT_TRUE(index_of("%PDF-1.7\nno cross-reference here").objects.empty());
    EXPECT_TRUE(read_saved_objects_index(nullptr).objects.empty());
}

TEST(SavedIndex, UnionOfIdSets) {
    kestrum::PdfObjectMap objects;
    objects[{1, 0}] = PdfObject::integer(1);
    objects[{2, 0}] = kestrum::PdfStream{kestrum::PdfDictionary(), "", true, std::nullopt};
    objects[{3, 0}] = PdfObject::integer(3);
    kestrum::PdfDictionary xref;
    xref.insert("Type", PdfObject::name("XRef"));
    objects[{4, 0}] = kestrum::PdfStream{xref, "", true, std::nullopt};
    const std::set<ObjectId> a = {{1, 0}, {3, 0}, {4, 0}, {9, 0}};
    const std::set<ObjectId> b = {{2, 0}, {3, 0}};
    auto walk = objects_of_id_union(a, b, objects);
    std::vector<std::uint32_t> seen;
    while (auto item = walk.next()) seen.push_back(item->first.number);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
}

// Damaged copies of a saved file: every reading answers, none crashes.
TEST(SavedIndex, DamagedFilesAreReadSafely) {
    std::vector<Obj> objects = {
        {1, 0, "1 0 obj\n<</Length 2 0 R/A[(x)<41>/N 1.5]>>stream\n0123\nendstream\nendobj\n"},
        {2, 0, "2 0 obj 4 endobj\n"},
        {3, 0, "3 0 obj\n<</D<</E[[[1]]]>>>>\nendobj\n"}};
    const std::string clean = file_of(objects);
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = clean;
        for (int k = 0; k < 1 + round % 4; ++k) bytes[next() % bytes.size()] = static_cast<char>(next() >> 8);
        if (round % 5 == 0) bytes.resize(1 + next() % bytes.size());
        const SavedObjectIndex index = index_of(bytes);
        for (std::uint32_t n = 0; n <= 4; ++n) {
            if (auto s = read_saved_stream(index, n, 0)) {
                ASSERT_LE(s->data_start, s->data_end);
                ASSERT_LE(s->data_end, index.bytes->size());
                (void)pdf_dictionary_from_raw(s->dictionary);
            }
            (void)resolve_saved_value(index, FdfValue{FdfValue::Reference{n, 0}});
        }
        FdfCursor c{bytes, next() % bytes.size()};
        if (auto v = parse_fdf_object(c)) (void)pdf_object_from_raw(*v);
    }
}

// A hybrid file: the table's /XRefStm section lists objects the table does
// not, and is read before the older sections.
TEST(SavedIndex, HybridFileStreamSection) {
    std::string file = "%PDF-1.5\n";
    const std::size_t one = file.size();
    file += "1 0 obj 11 endobj\n";
    const std::size_t three = file.size();
    file += "3 0 obj 33 endobj\n";
    const std::size_t stream = file.size();
    std::string rows;
    rows += '\x01';
    for (int shift : {24, 16, 8, 0}) rows += static_cast<char>((three >> shift) & 0xFF);
    rows += std::string(2, '\0');
    file += "4 0 obj\n<</Type/XRef/W[1 4 2]/Index[3 1]/Size 5/Length 7>>stream\n" + rows +
            "\nendstream\nendobj\n";
    const std::size_t xref = file.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", one);
    file += "xref\n0 2\n0000000000 65535 f \n" + std::string(line) + "trailer\n<</Size 5/XRefStm " +
            std::to_string(stream) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    const SavedObjectIndex index = index_of(file);
    ASSERT_TRUE(index.objects.contains(1));
    ASSERT_TRUE(index.objects.contains(3));
    EXPECT_EQ(index.objects.at(3).offset, three);
    EXPECT_EQ(resolve_saved_value(index, FdfValue{FdfValue::Reference{3, 0}}), FdfValue{33.0});
    EXPECT_EQ(max_saved_object_number(index), 3u);
}
