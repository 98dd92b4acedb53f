// Usage: PDFIUM_DYNAMIC_LIB_PATH=build/<preset>/bin engine_open_bench
//
// Prints wall time and peak-memory growth for:
//   - opening a 2,000-page file to its page count (the whole opening road);
//   - the object-model copy of that document;
//   - a whole save of a file of about 100 MB;
//   - an incremental save of the same file after one page was turned, whose
//     cost should follow the change, not the file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/document/rotation.h"
#include "core/lib.h"
#include "core/object_model_copy.h"
#include "core/open_normalisation.h"
#include "core/pades/incremental.h"

namespace {

using namespace core;

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void measure(const std::string& name, const std::function<std::string()>& work) {
    const long before = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    const std::string outcome = work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-44s %8.3f s   peak +%7ld KiB   %s\n", name.c_str(), seconds, peak_kib() - before,
                outcome.c_str());
}

// Pages each with a content stream of `content_bytes` bytes.
std::string many_pages(int pages, std::size_t content_bytes) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    auto add = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int k = 0; k < pages; ++k) kids += std::to_string(3 + 2 * k) + " 0 R ";
    add("<</Type /Catalog /Pages 2 0 R>>");
    add("<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + ">>");
    for (int k = 0; k < pages; ++k) {
        add("<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * k) +
            " 0 R>>");
        std::string content = "0 g 72 720 10 10 re f\n";
        content.resize(std::max(content.size(), content_bytes), ' ');
        add("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t off : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

int main() {
    auto library = load_pdfium();
    if (!library) {
        std::fprintf(stderr, "%s\n", display(library.error()).c_str());
        return 1;
    }
    const std::string two_thousand = many_pages(2000, 64);
    SharedCoreDocument doc;
    measure("open 2,000 pages to page count", [&] {
        auto opened = normalize_document_on_open(*library, two_thousand, std::nullopt);
        if (!opened) return display(opened.error());
        doc = *opened;
        PdfiumLock lock;
        return std::to_string(library->functions->FPDF_GetPageCount(doc->live->document())) + " pages";
    });
    measure("object-model copy of 2,000 pages", [&] {
        std::size_t pages = 0;
        auto done =
            with_object_model_copy(*doc, [&](const ObjectModelCopy& copy) { pages = copy.pages.size(); });
        return done ? std::to_string(pages) + " pages" : display(done.error());
    });

    const std::string large = many_pages(1000, 100000);
    SharedCoreDocument big;
    measure("open a " + std::to_string(large.size() >> 20) + " MiB file", [&] {
        auto opened = normalize_document_on_open(*library, large, std::nullopt);
        if (!opened) return display(opened.error());
        big = *opened;
        return std::string("ok");
    });
    measure("whole save", [&] {
        PdfiumLock lock;
        auto bytes = pdfium_save_to_bytes(big->live->functions(), big->live->document());
        return bytes ? std::to_string(bytes->size() >> 20) + " MiB" : display(bytes.error());
    });
    (void)rotate_document_pages(*big, 500, 1);
    measure("incremental save, one page turned", [&] {
        auto bytes = pades::append_incremental_update(
            PdfiumDocumentRef{&big->live->functions(), big->live->document(), nullptr});
        return bytes ? std::to_string(bytes->size() - large.size()) + " bytes appended"
                     : display(bytes.error());
    });
    return 0;
}
