// Fixtures shared by the incremental-update and raw-object tests: small
// files written by the engine, temporary paths and the peer tools.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/document_writer.h"
#include "kestrum/document.h"
#include "kestrum/reader.h"

namespace pades_test {

namespace fs = std::filesystem;
using kestrum::PdfArray;
using kestrum::PdfDictionary;
using kestrum::PdfObject;

inline PdfDictionary dict(std::initializer_list<std::pair<const char*, PdfObject>> entries) {
    PdfDictionary d;
    for (const auto& [k, v] : entries) d.insert(k, v);
    return d;
}

// A one-page document: 1 catalog, 2 pages, 3 page, 4 contents, 5 info.
inline kestrum::PdfObjectDocument one_page_document(std::uint8_t xref_kind) {
    kestrum::PdfObjectDocument doc = kestrum::new_pdf_object_document();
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
                                {"Contents", PdfObject::reference(4, 0)}});
    doc.objects[{4, 0}] = kestrum::new_pdf_stream(PdfDictionary(), "0 0 1 rg 10 10 50 50 re f");
    doc.objects[{5, 0}] = dict({{"Title", PdfObject::string("Before")}});
    doc.max_object_number = 5;
    doc.trailer.insert("Root", PdfObject::reference(1, 0));
    doc.trailer.insert("Info", PdfObject::reference(5, 0));
    doc.trailer.insert(
        "ID", PdfArray{PdfObject::string("0123456789abcdef", kestrum::PdfStringFormat::Hexadecimal),
                       PdfObject::string("0123456789abcdef", kestrum::PdfStringFormat::Hexadecimal)});
    return doc;
}

inline std::string one_page_file(std::uint8_t xref_kind) {
    auto doc = one_page_document(xref_kind);
    return core::write_pdf_document_bytes(doc).value();
}

inline std::string unique_path(const std::string& name, const std::string& ext = ".pdf") {
    static int counter = 0;
    return (fs::path(testing::TempDir()) /
            (name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ext))
        .string();
}

inline std::string write_temp(const std::string& name, const std::string& bytes) {
    const std::string path = unique_path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its standard output and error together.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

// qpdf --check on bytes: empty when qpdf accepts them, its report otherwise.
inline std::string qpdf_problems(const std::string& bytes, const std::string& password = {}) {
    const std::string path = write_temp("check", bytes);
    int status = 0;
    const std::string pw = password.empty() ? "" : " --password='" + password + "'";
    const std::string report = run("qpdf --check" + pw + " '" + path + "'", &status);
    return status == 0 && report.find("WARNING") == std::string::npos ? std::string() : report;
}

inline kestrum::PdfObjectDocument parse(const std::string& bytes, std::optional<std::string> password = {}) {
    auto doc = kestrum::parse_pdf_file(kestrum::new_pdf_reader(bytes, password));
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().display());
    return doc ? std::move(*doc) : kestrum::new_pdf_object_document();
}

}  // namespace pades_test
