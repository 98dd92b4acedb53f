// Usage: kestrum_reader_bench
//
// Prints wall time and peak-memory growth for:
//   - reading a file of N pages through its cross-reference table;
//   - reading the same file with its startxref destroyed (reconstruction);
//   - scanning hostile files made of "stream" keywords without "endstream",
//     at two sizes: the second must take about twice as long, not four times;
//   - reading an encrypted-looking file whose objects lack "endobj".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kestrum/reader.h"
#include "kestrum/reconstruct.h"
#include "velto/log.h"

namespace {

using namespace kestrum;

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
    std::printf("%-40s %8.3f s   peak +%7ld KiB   %s\n", name.c_str(), seconds, peak_kib() - before,
                outcome.c_str());
}

std::string many_pages(int pages) {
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
        const std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(k) + ") Tj ET";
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

std::string hostile_scan(int repeats) {
    std::string file = "%PDF-1.4\n1 0 obj<<";
    for (int i = 0; i < repeats; ++i) file += "/Length/Length stream\n";
    return file;
}

std::string read_summary(const std::string& bytes) {
    auto doc = parse_pdf_file(new_pdf_reader(bytes));
    if (!doc) return doc.error().display();
    return std::to_string(doc->objects.size()) + " objects";
}

}  // namespace

int main() {
    velto::log::set_max_level(velto::log::Level::Off);
    const std::string file = many_pages(20000);
    measure("read 20000 pages (" + std::to_string(file.size() >> 10) + " KiB)",
            [&] { return read_summary(file); });
    std::string broken = file.substr(0, file.rfind("startxref")) + "startxref\n1\n%%EOF\n";
    measure("read 20000 pages, rebuilt by scanning", [&] { return read_summary(broken); });
    for (int repeats : {200000, 400000}) {
        const std::string hostile = hostile_scan(repeats);
        measure("scan " + std::to_string(hostile.size() >> 10) + " KiB of unterminated streams",
                [&] { return std::to_string(scan_object_markers(hostile).size()) + " markers"; });
    }
    return 0;
}
