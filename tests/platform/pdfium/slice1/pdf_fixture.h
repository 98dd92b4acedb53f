// Small PDFs written as bytes, files in a unique temporary folder, and
// documents kept together with the bytes they were opened from.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfium_api.h"

namespace fixture {

// Object i + 1 has body bodies[i]; the trailer names object 1 as /Root.
inline std::string build_pdf(const std::vector<std::string> &bodies, const std::string &trailer_extra = "",
                             const std::string &version = "1.7") {
    std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline std::string stream(const std::string &dict_extra, const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " " + dict_extra + " >>\nstream\n" + data +
           "\nendstream";
}

// Catalogue 1, page tree 2, page 3, contents 4, then extra objects from 5.
inline std::string one_page(const std::string &page_extra, const std::string &content,
                            const std::vector<std::string> &extra = {}, const std::string &catalog_extra = "",
                            const std::string &trailer_extra = "", const std::string &version = "1.7") {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page_extra + " >>",
        stream("", content),
    };
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    return build_pdf(bodies, trailer_extra, version);
}

// Pages of the given widths (height 500) in one flat tree.
inline std::string pages_of_widths(const std::vector<int> &widths) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (size_t i = 0; i < widths.size(); ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(widths[i]) +
                         " 500] /Resources << >> >>");
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(widths.size()) + " >>";
    return build_pdf(bodies);
}

// A folder of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("pdfium_") + (info ? info->name() : "t") + "_" +
                           std::to_string(::getpid()) + "_" + std::to_string(counter++);
        for (char &ch : name)
            if (ch == '/') ch = '_';
        path_ = std::filesystem::path(testing::TempDir()) / name;
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct RunResult {
    int status;
    std::string output;
};

// Runs a shell command, capturing standard output and error.
inline RunResult run(const std::string &command) {
    RunResult result{-1, ""};
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A loaded document together with the bytes it reads from.
class Doc {
public:
    explicit Doc(std::string bytes, const char *password = nullptr) : bytes_(std::move(bytes)) {
        doc_ = FPDF_LoadMemDocument64(bytes_.data(), bytes_.size(), password);
        error_ = FPDF_GetLastError();
    }
    ~Doc() {
        if (doc_) FPDF_CloseDocument(doc_);
    }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    FPDF_DOCUMENT get() const { return doc_; }
    explicit operator bool() const { return doc_ != nullptr; }
    unsigned long error() const { return error_; }
    const std::string &bytes() const { return bytes_; }

private:
    std::string bytes_;
    FPDF_DOCUMENT doc_ = nullptr;
    unsigned long error_ = 0;
};

// Collects saved bytes; can be told to fail after some blocks.
struct Writer : FPDF_FILEWRITE {
    std::string bytes;
    int fail_after = -1;
    int blocks = 0;
    Writer() {
        version = 1;
        WriteBlock = [](FPDF_FILEWRITE *self, const void *data, unsigned long size) -> int {
            auto *w = static_cast<Writer *>(self);
            if (w->fail_after >= 0 && w->blocks >= w->fail_after) return 0;
            ++w->blocks;
            w->bytes.append(static_cast<const char *>(data), size);
            return 1;
        };
    }
};

// Initialises the library once for the test program.
class LibraryEnvironment : public testing::Environment {
public:
    void SetUp() override { FPDF_InitLibrary(); }
};

}  // namespace fixture
