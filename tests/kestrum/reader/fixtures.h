// Test fixtures for the reader: temporary folders, external tools (qpdf, gs,
// mutool) run at test time, and small PDF files built byte by byte with
// correct offsets so that tests can damage them on purpose.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrum_test {

// A fresh folder below the test temp dir, removed at the end.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::path(testing::TempDir()) /
                ("kestrum-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit status (qpdf exits 3 for warnings).
inline int run_command(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a command and gives its standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

#define KESTRUM_REQUIRE_TOOL(name)                                                   \
    do {                                                                             \
        if (!::kestrum_test::have_tool(name)) GTEST_SKIP() << name " not installed"; \
    } while (0)

// A PDF file built from object bodies: object k (from 1) is bodies[k - 1].
// The classic table carries the real offsets; `trailer_extra` is added to
// the trailer dictionary (Root is object 1).
inline std::string build_pdf(const std::vector<std::string>& bodies, const std::string& trailer_extra = "",
                             std::vector<std::size_t>* offsets_out = nullptr) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailer_extra + ">>\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (offsets_out != nullptr) *offsets_out = offsets;
    return out;
}

inline std::string stream_body(const std::string& dict_extra, const std::string& data) {
    return "<</Length " + std::to_string(data.size()) + dict_extra + ">>\nstream\n" + data + "\nendstream";
}

// The content of page k of make_pdf.
inline std::string page_content(int k) {
    return "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(k) + ") Tj ET";
}

// A valid file with `pages` pages: 1 catalog, 2 page tree, 3 font, then a
// page and its content stream per page.
inline std::string make_pdf(int pages) {
    std::vector<std::string> bodies;
    std::string kids;
    for (int k = 0; k < pages; ++k) kids += std::to_string(4 + 2 * k) + " 0 R ";
    bodies.push_back("<</Type /Catalog /Pages 2 0 R>>");
    bodies.push_back("<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + ">>");
    bodies.push_back("<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
    for (int k = 0; k < pages; ++k) {
        bodies.push_back(
            "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources <</Font <</F1 3 0 R>>>> "
            "/Contents " +
            std::to_string(5 + 2 * k) + " 0 R>>");
        bodies.push_back(stream_body("", page_content(k + 1)));
    }
    return build_pdf(bodies);
}

}  // namespace kestrum_test
