#include "core/document_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../load/pdf_fixture.h"
#include "kestrum/reader.h"
#include "kestrum/writer.h"

namespace {

using kestrum::PdfDictionary;
using kestrum::PdfObject;

const core::PdfDate kDate{2025, 3, 4, 5, 6, 7, 120};

std::vector<std::string> keys_of(const PdfDictionary& dict) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : dict) keys.push_back(k);
    return keys;
}

TEST(DocumentInfo, KeysKeepTheirPlacesAndEmptyValuesGo) {
    PdfDictionary info;
    info.insert("Title", PdfObject::string("old"));
    info.insert("CreationDate", PdfObject::string("D:2020"));
    info.insert("Author", PdfObject::string("A"));
    info.insert("Subject", PdfObject::string("S"));
    info.insert("Producer", PdfObject::string("P"));
    info.insert("Custom", PdfObject::string("c"));

    core::write_document_info_fields(info, {"Rapport", "A", "", "", " ", "P"}, kDate);
    EXPECT_EQ(keys_of(info), (std::vector<std::string>{"Title", "CreationDate", "Author", "Producer",
                                                       "Custom", "Creator", "ModDate"}));
    EXPECT_EQ(*info.find("Title"), PdfObject::string("Rapport"));
    EXPECT_EQ(*info.find("Creator"), PdfObject::string(" "));
    EXPECT_EQ(*info.find("ModDate"), PdfObject::string("D:20250304050607+02'00'"));

    core::write_document_info_fields(info, {}, kDate);
    EXPECT_EQ(keys_of(info), (std::vector<std::string>{"CreationDate", "Custom", "ModDate"}));
}

TEST(DocumentInfo, NonAsciiTextIsUtf16) {
    EXPECT_EQ(core::pdf_text_string_object("Été"),
              PdfObject::string(std::string("\xFE\xFF\x00\xC9\x00t\x00\xE9", 8),
                                kestrum::PdfStringFormat::Hexadecimal));
    EXPECT_EQ(core::pdf_text_string_object("a\nb").if_string()->format,
              kestrum::PdfStringFormat::Hexadecimal);
    EXPECT_EQ(core::pdf_text_string_object("\xF0\x9F\x93\x84").if_string()->bytes,
              std::string("\xFE\xFF\xD8\x3D\xDC\xC4", 6));

    const auto copy = core::referenced_dictionary_copy(5, 0, PdfDictionary{});
    ASSERT_TRUE(copy.id);
    EXPECT_EQ(copy.id->number, 5u);
}

// Written back into a real file, the dictionary reads back through qpdf.
TEST(DocumentInfo, WrittenFilePassesQpdf) {
    if (!fixture::have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const std::string pdf = fixture::make_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>", "<</Title(old)/Producer(x)>>"},
        "/Info 3 0 R");
    auto doc = kestrum::parse_pdf_file(kestrum::new_pdf_reader(pdf));
    ASSERT_TRUE(doc);
    auto info = kestrum::get_pdf_dictionary_by_id_mut(*doc, {3, 0});
    ASSERT_TRUE(info);
    core::write_document_info_fields(**info, {"Rapport d'été", "Moi", "", "", "", ""}, kDate);
    std::string out;
    ASSERT_TRUE(kestrum::write_pdf_document(*doc, out));
    const auto dir = fixture::temp_dir();
    fixture::write_file(dir / "out.pdf", out);
    const std::string json = (dir / "out.json").string();
    ASSERT_EQ(std::system(("qpdf --check '" + (dir / "out.pdf").string() + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(
        std::system(
            ("qpdf --json=2 --json-key=qpdf '" + (dir / "out.pdf").string() + "' > '" + json + "'").c_str()),
        0);
    const std::string text = fixture::read_file(json);
    EXPECT_NE(text.find("u:Rapport d'été"), std::string::npos) << text;
    EXPECT_NE(text.find("D:20250304050607+02'00'"), std::string::npos);
    EXPECT_EQ(text.find("/Producer"), std::string::npos);
}

}  // namespace
