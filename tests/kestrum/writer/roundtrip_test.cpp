// Documents written here, read back by the reader and by qpdf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrum/object_stream_writer.h"
#include "kestrum/page_tree.h"
#include "kestrum/reader.h"
#include "kestrum/writer.h"

namespace kestrum {
namespace {

std::string text_of(const PdfObject& value) {
    ByteString out;
    BufferSink sink(out);
    EXPECT_TRUE(write_pdf_object(sink, value).has_value());
    return out;
}

PdfObjectDocument sample() {
    PdfObjectDocument doc;
    PdfDictionary catalog;
    catalog.insert("Type", PdfObject::name("Catalog"));
    catalog.insert("Pages", PdfObject::reference(2, 0));
    doc.objects[{1, 0}] = PdfObject(catalog);
    PdfArray kids;
    for (std::uint32_t i = 0; i < 3; ++i) {
        PdfDictionary page;
        page.insert("Type", PdfObject::name("Page"));
        page.insert("Parent", PdfObject::reference(2, 0));
        page.insert("MediaBox", PdfArray{PdfObject::integer(0), PdfObject::integer(0),
                                         PdfObject::real(595.5f), PdfObject::real(842.0f)});
        page.insert("Contents", PdfObject::reference(10 + i, 0));
        doc.objects[{3 + i, 0}] = PdfObject(page);
        doc.objects[{10 + i, 0}] = PdfObject(new_pdf_stream({}, "BT (page " + std::to_string(i) + ") Tj ET"));
        kids.push_back(PdfObject::reference(3 + i, 0));
    }
    PdfDictionary root;
    root.insert("Type", PdfObject::name("Pages"));
    root.insert("Kids", PdfObject(std::move(kids)));
    root.insert("Count", PdfObject::integer(3));
    doc.objects[{2, 0}] = PdfObject(root);
    PdfDictionary info;
    info.insert("Title", new_pdf_text_string("Caf\xC3\xA9 (menu"));
    info.insert("Odd", PdfObject::string(std::string("a\r\\b)\0\xFF", 7)));
    info.insert("Name With Blank", PdfObject::name("x y/z("));
    info.insert("Big", PdfObject::integer(INT64_MAX));
    info.insert("Neg", PdfObject::real(-0.001f));
    doc.objects[{20, 0}] = PdfObject(info);
    doc.objects[{21, 2}] = PdfObject::null();
    doc.max_object_number = 21;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    doc.trailer.insert("Info", PdfObject::reference(20, 0));
    return doc;
}

PdfObjectDocument read_back(const ByteString& bytes) {
    auto doc = parse_pdf_file(new_pdf_reader(bytes));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().display());
    return doc ? std::move(*doc) : PdfObjectDocument{};
}

void expect_same_objects(const PdfObjectDocument& original, const PdfObjectDocument& again) {
    for (const auto& [id, value] : original.objects) {
        auto it = again.objects.find(id);
        ASSERT_NE(it, again.objects.end()) << id.number << " " << id.generation;
        EXPECT_EQ(text_of(it->second), text_of(value)) << id.number;
    }
    EXPECT_EQ(pdf_page_map(again).size(), 3u);
}

class RoundTripTest : public testing::TestWithParam<int> {};

TEST_P(RoundTripTest, ReadWriteRead) {
    const PdfObjectDocument original = sample();
    PdfObjectDocument doc = sample();
    ByteString bytes;
    if (GetParam() == 2) {
        auto packed = save_with_object_streams(std::move(doc));
        ASSERT_TRUE(packed.has_value());
        bytes = std::move(*packed);
    } else {
        doc.reference_table.kind = GetParam() == 1 ? kXrefKindTable : kXrefKindStream;
        ASSERT_TRUE(write_pdf_document(doc, bytes).has_value());
    }
    PdfObjectDocument again = read_back(bytes);
    expect_same_objects(original, again);

    // And once more: what was read writes out to the same objects.
    ByteString second;
    again.reference_table.kind = kXrefKindTable;
    ASSERT_TRUE(write_pdf_document(again, second).has_value());
    expect_same_objects(original, read_back(second));
}

INSTANTIATE_TEST_SUITE_P(TableStreamPacked, RoundTripTest, testing::Values(1, 0, 2));

// A file made by qpdf (object streams, its own layout) read and rewritten
// here must still satisfy qpdf.
TEST(PeerRoundTripTest, QpdfMadeFileRewrites) {
    const std::string base =
        std::filesystem::path(testing::TempDir()) / ("kestrum_peer_" + std::to_string(::getpid()));
    PdfObjectDocument doc = sample();
    doc.reference_table.kind = kXrefKindTable;
    ByteString bytes;
    ASSERT_TRUE(write_pdf_document(doc, bytes).has_value());
    std::ofstream(base + "_in.pdf", std::ios::binary) << bytes;
    const std::string make = "qpdf --object-streams=generate '" + base + "_in.pdf' '" + base + "_qpdf.pdf'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::ifstream in(base + "_qpdf.pdf", std::ios::binary);
    std::stringstream made;
    made << in.rdbuf();
    const ByteString made_bytes = made.str();

    PdfObjectDocument read = read_back(made_bytes);
    EXPECT_EQ(pdf_page_map(read).size(), 3u);
    for (std::uint8_t kind : {kXrefKindTable, kXrefKindStream}) {
        PdfObjectDocument copy = read_back(made_bytes);
        copy.reference_table.kind = kind;
        ByteString out;
        ASSERT_TRUE(write_pdf_document(copy, out).has_value());
        const std::string name = base + "_out" + std::to_string(kind) + ".pdf";
        std::ofstream(name, std::ios::binary) << out;
        EXPECT_EQ(std::system(("qpdf --check '" + name + "' >/dev/null 2>&1").c_str()), 0) << int(kind);
    }
    auto packed = save_with_object_streams(read_back(made_bytes));
    ASSERT_TRUE(packed.has_value());
    std::ofstream(base + "_packed.pdf", std::ios::binary) << *packed;
    EXPECT_EQ(std::system(("qpdf --check '" + base + "_packed.pdf' >/dev/null 2>&1").c_str()), 0);
    if (!HasFailure())
        for (const char* suffix : {"_in.pdf", "_qpdf.pdf", "_out0.pdf", "_out1.pdf", "_packed.pdf"})
            std::filesystem::remove(base + suffix);
}

// A protected file opened with its password saves compactly, encrypted
// again with the state it was opened with; qpdf opens the result.
class EncryptedSaveTest : public testing::TestWithParam<const char*> {};

TEST_P(EncryptedSaveTest, ReencryptsWithTheLoadedState) {
    const std::string base = std::filesystem::path(testing::TempDir()) /
                             ("kestrum_enc_" + std::to_string(std::hash<std::string>()(GetParam())) + "_" +
                              std::to_string(::getpid()));
    PdfObjectDocument doc = sample();
    doc.reference_table.kind = kXrefKindTable;
    ByteString plain;
    ASSERT_TRUE(write_pdf_document(doc, plain).has_value());
    std::ofstream(base + "_plain.pdf", std::ios::binary) << plain;
    const std::string encrypt =
        "qpdf " + std::string(GetParam()) + " '" + base + "_plain.pdf' '" + base + "_enc.pdf'";
    ASSERT_EQ(std::system(encrypt.c_str()), 0);
    std::ifstream in(base + "_enc.pdf", std::ios::binary);
    std::stringstream enc;
    enc << in.rdbuf();
    const ByteString enc_bytes = enc.str();

    auto opened = parse_pdf_file(new_pdf_reader(enc_bytes, ByteString("user")));
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    ASSERT_TRUE(opened->encryption_state.has_value());
    const PdfEncryptionState state = *opened->encryption_state;
    auto saved = save_with_object_streams(std::move(*opened), state);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(saved->rfind("%PDF-1.", 0), 0u);
    EXPECT_EQ(saved->find("/ObjStm"), std::string::npos);  // encrypted files get no object streams
    std::ofstream(base + "_out.pdf", std::ios::binary) << *saved;
    EXPECT_EQ(std::system(("qpdf --check --password=user '" + base + "_out.pdf' >/dev/null 2>&1").c_str()),
              0);

    // qpdf renumbered the objects: compare what a reader sees.
    auto again = parse_pdf_file(new_pdf_reader(*saved, ByteString("user")));
    ASSERT_TRUE(again.has_value()) << again.error().display();
    EXPECT_EQ(pdf_page_map(*again).size(), 3u);
    auto info = pdf_dict_get(again->trailer, "Info");
    ASSERT_TRUE(info.has_value());
    auto info_dict = get_pdf_dictionary_by_id(*again, *(*info)->if_reference());
    ASSERT_TRUE(info_dict.has_value());
    auto title = pdf_dict_get(**info_dict, "Title");
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(decode_pdf_text_string(**title).value_or("?"), "Caf\xC3\xA9 (menu") << text_of(**title);
    if (!HasFailure())
        for (const char* suffix : {"_plain.pdf", "_enc.pdf", "_out.pdf"})
            std::filesystem::remove(base + suffix);
}

INSTANTIATE_TEST_SUITE_P(Methods, EncryptedSaveTest,
                         testing::Values("--encrypt user owner 256 --",
                                         "--encrypt user owner 128 --use-aes=y --",
                                         "--allow-weak-crypto --encrypt user owner 128 --"));

}  // namespace
}  // namespace kestrum
