// Usage: pdfium_text_bench [in.pdf [page]]
//
// Times FPDF_LoadPage + FPDFText_LoadPage + FPDFText_CountChars (the page's
// content is recorded on first use, so each run pays for the whole walk) and
// prints the median and worst of 30 runs. The target is well under 50 ms for
// a dense page. Without an argument it uses a generated page: 90 lines of
// 110 characters in mixed Tj and kerned TJ runs, about 10,000 characters.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfium_api.h"

namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string dense_page() {
    std::string content = "BT /F1 7 Tf 9 TL 20 820 Td\n";
    const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing", "elit"};
    for (int line = 0; line < 90; ++line) {
        std::string text;
        for (int w = 0; text.size() < 110; ++w) text += std::string(words[(line + w) % 8]) + " ";
        // Appended piece by piece: GCC 12 warns falsely on "(" + substr(...) at -O3.
        if (line % 2) {
            content.append("(").append(text, 0, 110).append(") Tj T*\n");
        } else {
            content.append("[");
            for (size_t i = 0; i < 110; i += 5) content.append("(").append(text, i, 5).append(") -12 ");
            content.append("] TJ T*\n");
        }
    }
    content += "ET\n";
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bytes = argc > 1 ? read_file(argv[1]) : dense_page();
    int page_index = argc > 2 ? std::atoi(argv[2]) : 0;
    FPDF_InitLibrary();
    FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
    if (!doc) {
        std::fprintf(stderr, "cannot open the document (error %lu)\n", FPDF_GetLastError());
        return 1;
    }
    std::vector<double> ms;
    int chars = 0;
    for (int run = 0; run < 30; ++run) {
        auto start = std::chrono::steady_clock::now();
        FPDF_PAGE page = FPDF_LoadPage(doc, page_index);
        if (!page) {
            std::fprintf(stderr, "cannot load page %d\n", page_index);
            return 1;
        }
        FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
        chars = FPDFText_CountChars(tp);
        FPDFText_ClosePage(tp);
        FPDF_ClosePage(page);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("characters: %d\nmedian: %.2f ms\nworst: %.2f ms\ntarget: < 50 ms\n", chars, ms[ms.size() / 2],
                ms.back());
    FPDF_CloseDocument(doc);
    return 0;
}
