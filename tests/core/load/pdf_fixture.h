// Small PDF files written by hand for the engine's tests, and the helpers
// that run the peer tools (qpdf) on them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fixture {

// Objects numbered from 1 in the order given, a classic cross-reference
// table and a trailer whose /Root is object `root`.
inline std::string make_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = "",
                            const std::string& version = "1.7") {
    std::string pdf = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R" + trailer_extra +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// n pages of 612 x 792 under one /Pages node (objects 1 catalog, 2 pages).
inline std::string simple_pdf(int pages, const std::string& page_extra = "") {
    std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R>>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + page_extra + ">>");
    }
    objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>";
    return make_pdf(objects);
}

inline std::filesystem::path temp_dir() {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::path(testing::TempDir()) /
               ("velto-ic-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool have_tool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The bytes qpdf writes for `input` with the given arguments, or nothing.
inline std::optional<std::string> qpdf(const std::string& input, const std::string& args) {
    const auto dir = temp_dir();
    write_file(dir / "in.pdf", input);
    const std::string command = "qpdf " + args + " " + (dir / "in.pdf").string() + " " +
                                (dir / "out.pdf").string() + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // qpdf's status 3 means written with warnings.
    if (status != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 3)) return std::nullopt;
    return read_file(dir / "out.pdf");
}

}  // namespace fixture
