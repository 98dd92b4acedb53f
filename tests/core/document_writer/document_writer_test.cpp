#include "core/document_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kestrum/reader.h"

using namespace kestrum;
namespace fs = std::filesystem;

namespace {

PdfDictionary dict(std::initializer_list<std::pair<const char*, PdfObject>> entries) {
    PdfDictionary d;
    for (const auto& [k, v] : entries) d.insert(k, v);
    return d;
}

// A one-page document whose objects are 1, 2, 3 and 7, with an object
// stream (4), an old cross-reference stream (5) and a linearization
// dictionary (6) that must not be written.
PdfObjectDocument sample(std::uint8_t xref_kind) {
    PdfObjectDocument doc = new_pdf_object_document();
    doc.version = "1.7";
    doc.reference_table.kind = xref_kind;
    doc.objects[{1, 0}] = dict({{"Type", PdfObject::name("Catalog")}, {"Pages", PdfObject::reference(2, 0)}});
    doc.objects[{2, 0}] = dict({{"Type", PdfObject::name("Pages")},
                                {"Kids", PdfArray{PdfObject::reference(3, 0)}},
                                {"Count", PdfObject::integer(1)}});
    doc.objects[{3, 0}] = dict({{"Type", PdfObject::name("Page")},
                                {"Parent", PdfObject::reference(2, 0)},
                                {"MediaBox", PdfArray{PdfObject::integer(0), PdfObject::integer(0),
                                                      PdfObject::integer(200), PdfObject::integer(200)}},
                                {"Contents", PdfObject::reference(7, 0)}});
    doc.objects[{4, 0}] = new_pdf_stream(dict({{"Type", PdfObject::name("ObjStm")}}), "");
    doc.objects[{5, 0}] = new_pdf_stream(dict({{"Type", PdfObject::name("XRef")}}), "");
    doc.objects[{6, 0}] = dict({{"Linearized", PdfObject::integer(1)}});
    doc.objects[{7, 0}] = new_pdf_stream(PdfDictionary(), "0 0 1 rg 10 10 50 50 re f");
    doc.max_object_number = 7;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    return doc;
}

std::string temp_file(const std::string& name, const std::string& bytes) {
    const fs::path path = fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

bool qpdf_accepts(const std::string& path) {
    return std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

class FailingSink final : public ByteSink {
public:
    WriteResult write_all(std::string_view bytes) override {
        if (written_ + bytes.size() > 40)
            return std::unexpected(IoError{IoErrorKind::WriteZero, "disk full"});
        written_ += bytes.size();
        return {};
    }

private:
    std::size_t written_ = 0;
};

}  // namespace

TEST(DocumentWriter, TableFormListsGapsAndLeavesStructuralObjectsOut) {
    PdfObjectDocument doc = sample(kXrefKindTable);
    auto bytes = core::write_pdf_document_bytes(doc);
    ASSERT_TRUE(bytes) << core::display(bytes.error());

    EXPECT_TRUE(bytes->starts_with("%PDF-1.7\n%\xBB\xAD\xC0\xDE\n"));
    EXPECT_TRUE(bytes->ends_with("startxref\n" + std::to_string(bytes->find("xref\n0 4")) + "\n%%EOF"));
    EXPECT_EQ(bytes->find("ObjStm"), std::string::npos);
    EXPECT_EQ(bytes->find("/XRef"), std::string::npos);
    EXPECT_EQ(bytes->find("Linearized"), std::string::npos);
    const std::size_t xref = bytes->find("xref\n0 4\n0000000000 65535 f \n");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_NE(bytes->find(" n \n7 1\n", xref), std::string::npos);
    EXPECT_NE(bytes->find("/Size 8"), std::string::npos);
    EXPECT_TRUE(qpdf_accepts(temp_file("table", *bytes)));

    // Read back: same pages, same content.
    auto reread = parse_pdf_file(new_pdf_reader(*bytes));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->objects.at({7, 0}).if_stream()->content, "0 0 1 rg 10 10 50 50 re f");
}

TEST(DocumentWriter, StreamFormNumbersItselfAboveTheHighestObject) {
    PdfObjectDocument doc = sample(kXrefKindStream);
    doc.objects[{41, 0}] = PdfObject::integer(5);
    doc.max_object_number = 41;
    doc.trailer.insert("Filter", PdfObject::name("FlateDecode"));
    auto bytes = core::write_pdf_document_bytes(doc);
    ASSERT_TRUE(bytes) << core::display(bytes.error());

    const std::size_t stream = bytes->find("42 0 obj\n<<");
    ASSERT_NE(stream, std::string::npos) << *bytes;
    const std::string xref_dict = bytes->substr(stream, bytes->find("stream\n", stream) - stream);
    for (const char* entry : {"/Type/XRef", "/Size 43", "/W[1 4 2]", "/Index[1 3 7 1 41 2]", "/Root 1 0 R"})
        EXPECT_NE(xref_dict.find(entry), std::string::npos) << entry << " in " << xref_dict;
    EXPECT_EQ(bytes->find("/Filter"), std::string::npos);
    EXPECT_EQ(doc.max_object_number, 42u);
    EXPECT_TRUE(bytes->ends_with("%%EOF"));
    EXPECT_TRUE(qpdf_accepts(temp_file("stream", *bytes)));
}

TEST(DocumentWriter, DocumentWithoutObjectOneOpensWithTheFreeEntryAlone) {
    PdfObjectDocument doc = sample(kXrefKindTable);
    doc.objects.erase({1, 0});
    auto bytes = core::write_pdf_document_bytes(doc);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find("xref\n0 1\n0000000000 65535 f \n2 2\n"), std::string::npos);
}

TEST(DocumentWriter, FailuresAreReported) {
    PdfObjectDocument doc = sample(kXrefKindTable);
    doc.binary_mark =
        "\xBB"
        "A";
    auto bytes = core::write_pdf_document_bytes(doc);
    ASSERT_FALSE(bytes);
    ASSERT_TRUE(bytes.error().is<core::EngineError::Structure>());
    EXPECT_EQ(bytes.error().as<core::EngineError::Structure>()->text, "Invalid binary mark");

    PdfObjectDocument other = sample(kXrefKindTable);
    FailingSink sink;
    auto written = write_pdf_document(other, sink);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "disk full");
}
