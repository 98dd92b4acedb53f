// Small PDF files written as bytes by the tests themselves.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

// Objects numbered 1, 2, ... from their bodies; object 1 is the catalog. With
// `finished` false the file stops after the last object, as a cut download.
inline std::string pdf_from_objects(const std::vector<std::string>& objects, bool finished = true) {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    if (!finished) return pdf;
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::string pdf_stream(const std::string& dict, const std::string& data) {
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

// Catalog, page tree and `pages` pages of the given box; page i draws
// contents[i] (or the only content, shared by every page).
inline std::string pdf_with_pages(int pages, const std::string& media_box, const std::vector<std::string>& contents,
                                  bool finished = true) {
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>", ""};
    std::string kids;
    const int first_content = 3 + pages;
    for (int i = 0; i < pages; ++i) {
        const int content = first_content + (contents.size() == 1 ? 0 : i);
        kids += std::to_string(3 + i) + " 0 R ";
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[" + media_box + "]/Contents " +
                          std::to_string(content) + " 0 R>>");
    }
    objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>";
    for (const std::string& content : contents) objects.push_back(pdf_stream("", content));
    return pdf_from_objects(objects, finished);
}

}  // namespace test_support
