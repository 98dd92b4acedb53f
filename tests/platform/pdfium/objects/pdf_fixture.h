// Small PDFs written as bytes for the rendering-library tests, and a
// document/page holder that closes what it opened.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdfium_api.h"

namespace pdf_fixture {

// A stream object body with the right /Length.
inline std::string stream(const std::string& dict_entries, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " " + dict_entries + " >>\nstream\n" + data +
           "\nendstream";
}

// A file whose objects 1..n have the given bodies; object 1 is the catalogue.
inline std::string build(const std::vector<std::string>& bodies) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// One page (object 3) with content `content` (object 4) and a Helvetica font
// /F1 (object 5). `resources` adds entries to the page's resource dictionary,
// `page_extra` to the page dictionary, `catalog_extra` to the catalogue;
// `more` are objects 6, 7, ...
inline std::string one_page(const std::string& content, const std::string& resources = "",
                            const std::vector<std::string>& more = {}, const std::string& page_extra = "",
                            const std::string& catalog_extra = "") {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> " +
            resources + " >> " + page_extra + " >>",
        stream("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    bodies.insert(bodies.end(), more.begin(), more.end());
    return build(bodies);
}

// Opens bytes (kept alive here) and its first page.
class Doc {
public:
    explicit Doc(std::string bytes, int page_index = 0) : bytes_(std::move(bytes)) {
        FPDF_InitLibrary();
        doc_ = FPDF_LoadMemDocument64(bytes_.data(), bytes_.size(), nullptr);
        if (doc_ && page_index >= 0) page_ = FPDF_LoadPage(doc_, page_index);
    }
    ~Doc() {
        if (page_) FPDF_ClosePage(page_);
        if (doc_) FPDF_CloseDocument(doc_);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    FPDF_DOCUMENT doc() const { return doc_; }
    FPDF_PAGE page() const { return page_; }

private:
    std::string bytes_;
    FPDF_DOCUMENT doc_ = nullptr;
    FPDF_PAGE page_ = nullptr;
};

// UTF-16LE buffer to UTF-8 for ASCII-range assertions.
inline std::string ascii(const std::vector<unsigned short>& buf) {
    std::string s;
    for (unsigned short u : buf) {
        if (u == 0) break;
        s += static_cast<char>(u < 128 ? u : '?');
    }
    return s;
}

}  // namespace pdf_fixture
