#include "kestrum/object_stream_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kestrum/writer.h"

namespace kestrum {
namespace {

bool qpdf_accepts(const ByteString& bytes, const std::string& tag) {
    const auto path = std::filesystem::path(testing::TempDir()) /
                      ("kestrum_objstm_" + tag + "_" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string command = "qpdf --check '" + path.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::filesystem::remove(path);
    return status == 0;
}

// Catalog 1, pages root 2, `pages` page objects from 3, plus `extra` plain dictionaries.
PdfObjectDocument document_with(std::uint32_t pages, std::uint32_t extra) {
    PdfObjectDocument doc;
    PdfDictionary catalog;
    catalog.insert("Type", PdfObject::name("Catalog"));
    catalog.insert("Pages", PdfObject::reference(2, 0));
    doc.objects[{1, 0}] = PdfObject(catalog);
    PdfArray kids;
    for (std::uint32_t i = 0; i < pages; ++i) {
        PdfDictionary page;
        page.insert("Type", PdfObject::name("Page"));
        page.insert("Parent", PdfObject::reference(2, 0));
        page.insert("MediaBox", PdfArray{PdfObject::integer(0), PdfObject::integer(0),
                                         PdfObject::integer(200), PdfObject::integer(200)});
        doc.objects[{3 + i, 0}] = PdfObject(page);
        kids.push_back(PdfObject::reference(3 + i, 0));
    }
    PdfDictionary root;
    root.insert("Type", PdfObject::name("Pages"));
    root.insert("Kids", PdfObject(std::move(kids)));
    root.insert("Count", PdfObject::integer(pages));
    doc.objects[{2, 0}] = PdfObject(root);
    for (std::uint32_t i = 0; i < extra; ++i) {
        PdfDictionary d;
        d.insert("Index", PdfObject::integer(i));
        doc.objects[{3 + pages + i, 0}] = PdfObject(d);
    }
    doc.max_object_number = 2 + pages + extra;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    return doc;
}

TEST(ObjectStreamWriterTest, StreamContentLayout) {
    ObjectStreamContents contents;
    contents.deflate_level = 0;
    PdfDictionary ab;
    ab.insert("A", PdfObject::integer(1));
    ab.insert("B", PdfObject::integer(2));
    ASSERT_TRUE(object_stream_add(contents, {9, 0}, PdfObject::boolean(true)).has_value());
    ASSERT_TRUE(object_stream_add(contents, {5, 0}, PdfObject(ab)).has_value());
    auto stream = object_stream_to_stream(contents);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->content, "5 0 9 13 <</A 1/B 2>> true ");
    EXPECT_EQ(*stream->dictionary.find("N"), PdfObject::integer(2));
    EXPECT_EQ(*stream->dictionary.find("First"), PdfObject::integer(9));
    EXPECT_FALSE(stream->dictionary.contains("Filter"));

    contents.deflate_level = 9;
    auto packed = object_stream_to_stream(contents);
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(packed->dictionary.entry(4).first, "Filter");
    EXPECT_EQ(*packed->dictionary.find("Length"),
              PdfObject::integer(static_cast<std::int64_t>(packed->content.size())));
}

TEST(ObjectStreamWriterTest, AddRefusesStreamsAndOverflow) {
    ObjectStreamContents contents;
    contents.objects_per_stream_limit = 2;
    EXPECT_EQ(object_stream_add(contents, {1, 0}, PdfObject(new_pdf_stream({}, "x"))).error().display(),
              "invalid object stream: Stream objects cannot be stored in object streams");
    ASSERT_TRUE(object_stream_add(contents, {1, 0}, PdfObject::integer(1)).has_value());
    ASSERT_TRUE(object_stream_add(contents, {2, 0}, PdfObject::integer(2)).has_value());
    ASSERT_TRUE(object_stream_add(contents, {2, 0}, PdfObject::integer(3)).has_value());  // replacing is fine
    EXPECT_EQ(object_stream_add(contents, {3, 0}, PdfObject::integer(3)).error().display(),
              "invalid object stream: Object stream has reached maximum capacity of 2 objects");
}

TEST(ObjectStreamWriterTest, PacksInStreamsOfTwoHundred) {
    // 3 structural objects + 447 extra dictionaries = 450 eligible objects.
    PdfObjectDocument doc = document_with(1, 447);
    const std::uint32_t m = doc.max_object_number;
    auto bytes = save_with_object_streams(std::move(doc));
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(bytes->rfind("%PDF-1.5\n", 0), 0u);
    for (std::uint32_t k = 1; k <= 3; ++k)
        EXPECT_NE(bytes->find(fmt::format("\n{} 0 obj\n<</Type/ObjStm/N {}", m + k, k < 3 ? 200 : 50)),
                  std::string::npos)
            << k;
    EXPECT_NE(bytes->find(fmt::format("{} 0 obj\n<</Root 1 0 R/Type/XRef/Size {}", m + 4, m + 5)),
              std::string::npos);
    EXPECT_TRUE(qpdf_accepts(*bytes, "450"));
}

TEST(ObjectStreamWriterTest, DirectObjectsAndOldStructures) {
    PdfObjectDocument doc = document_with(2, 0);
    doc.objects[{5, 1}] = PdfObject::integer(51);  // generation 1 stays direct
    PdfDictionary lin;
    lin.insert("Linearized", PdfObject::integer(1));
    doc.objects[{6, 0}] = PdfObject(lin);
    PdfDictionary objstm;
    objstm.insert("Type", PdfObject::name("ObjStm"));
    doc.objects[{7, 0}] = PdfObject(new_pdf_stream(objstm, "old"));
    PdfDictionary xref;
    xref.insert("Type", PdfObject::name("XRef"));
    doc.objects[{8, 0}] = PdfObject(new_pdf_stream(xref, "old xref"));
    doc.trailer.insert("Prev", PdfObject::integer(12345));
    doc.trailer.insert("XRefStm", PdfObject::integer(678));
    doc.max_object_number = 8;
    auto bytes = save_with_object_streams(std::move(doc));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_NE(bytes->find("\n1 0 obj\n<</Type/Catalog"), std::string::npos);  // linearized: catalog direct
    EXPECT_NE(bytes->find("5 1 obj\n 51 \nendobj"), std::string::npos);
    EXPECT_EQ(bytes->find("old"), std::string::npos);
    EXPECT_EQ(bytes->find("/Prev"), std::string::npos);
    EXPECT_EQ(bytes->find("/XRefStm"), std::string::npos);
    EXPECT_TRUE(qpdf_accepts(*bytes, "direct"));
}

TEST(ObjectStreamWriterTest, VersionNeverDrops) {
    const std::pair<const char*, const char*> cases[] = {{"1.4", "1.5"},  {"1", "1.5"},   {"", "1.5"},
                                                         {"1.10", "1.5"}, {"1.7", "1.7"}, {"2.0", "2.0"}};
    for (const auto& [from, to] : cases) {
        PdfObjectDocument doc = document_with(1, 0);
        doc.version = from;
        auto bytes = save_with_object_streams(std::move(doc));
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->substr(0, 6 + std::string(to).size()), std::string("%PDF-") + to + "\n") << from;
    }
}

TEST(ObjectStreamWriterTest, FailuresNameTheirStage) {
    PdfObjectDocument doc = document_with(1, 0);
    doc.binary_mark = "abc";
    auto bytes = save_with_object_streams(std::move(doc));
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().stage, CompactSaveError::Stage::Writing);
    EXPECT_EQ(bytes.error().message, "Invalid binary mark");

    PdfObjectDocument encrypted = document_with(1, 0);
    encrypted.objects[{9, 0}] = PdfObject(PdfDictionary{});
    encrypted.trailer.insert("Encrypt", PdfObject::reference(9, 0));
    auto again = save_with_object_streams(std::move(encrypted), PdfEncryptionState{});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().stage, CompactSaveError::Stage::Encryption);
    EXPECT_EQ(again.error().message, "PDF document is already encrypted");
}

}  // namespace
}  // namespace kestrum
